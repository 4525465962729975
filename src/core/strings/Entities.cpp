#include "core/strings/Codecs.h"

#include <cstring>
#include <string>
#include <string_view>

namespace
{

struct NamedEntity
{
    std::string_view reference;
    char value;
};

constexpr NamedEntity NamedEntities[] = {
    {"&amp;", '&'},
    {"&lt;", '<'},
    {"&gt;", '>'},
    {"&quot;", '"'},
};

constexpr char Unknown = '?';
// From "&" to ";" inclusive; a longer run is plain text.
constexpr size_t MaxReference = 10;

bool IsDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

// The character a complete reference ("&...;") stands for; "?" for every reference not known.
char ReferenceValue(std::string_view reference) noexcept
{
    for (const NamedEntity& entity : NamedEntities)
    {
        if (reference == entity.reference)
            return entity.value;
    }
    const std::string_view digits = reference.substr(2, reference.size() - 3);
    if (reference.substr(0, 2) != "&#" || digits.empty())
        return Unknown;
    unsigned value = 0;
    for (const char c : digits)
    {
        if (!IsDigit(c))
            return Unknown;
        value = value * 10 + static_cast<unsigned>(c - '0'); // at most seven digits fit in
    }
    return value <= 255 ? static_cast<char>(value) : Unknown;
}

} // namespace

OString DecodePercentEntities(const OString& text)
{
    OString result = text;
    result.Replace("%apos;", "'");
    result.Replace("%amp;", "&");
    result.Replace("%lt;", "<");
    return result;
}

OString DecodeXmlEntities(const OString& text)
{
    const char* source = text.GetNarrowText();
    const std::string_view input = source != nullptr ? source : "";
    std::string decoded;
    decoded.reserve(input.size());
    std::string reference; // empty while outside a reference
    for (const char c : input)
    {
        if (reference.empty())
        {
            if (c == '&')
                reference = c;
            else
                decoded += c;
        }
        else if (c == '&')
        {
            decoded += reference;
            reference = c;
        }
        else if (c == ';')
        {
            reference += c;
            decoded += ReferenceValue(reference);
            reference.clear();
        }
        else
        {
            reference += c;
            if (reference.size() == MaxReference)
            {
                decoded += reference;
                reference.clear();
            }
        }
    }
    decoded += reference;
    OString result;
    result.AssignNarrowN(decoded.data(), static_cast<int>(decoded.size()));
    result.SetCodePage(CodePage::Ansi);
    return result;
}
