#include "core/registry/RegistryText.h"

#include "core/registry/RegistryWideText.h"
#include "core/strings/Codecs.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>

namespace RegText
{
namespace
{

using namespace std::string_view_literals;

// A wrapped line is cut once it is longer than this, so that it stays within 80 columns with
// its backslash; registry editors wrap the same way.
constexpr size_t kWrapColumn = 76;
constexpr std::wstring_view kContinuationIndent = L"  "sv;

constexpr std::wstring_view kDwordPrefix = L"dword:"sv;
constexpr std::wstring_view kHexPrefix = L"hex"sv;

bool StartsWith(std::wstring_view text, std::wstring_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

std::wstring HexByte(BYTE byte)
{
    constexpr wchar_t kDigits[] = L"0123456789abcdef";
    return {kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

// The UTF-16 units of stored bytes; an odd last byte is no unit.
std::wstring_view UnitsOf(const std::vector<BYTE>& bytes)
{
    return {reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t)};
}

std::vector<BYTE> BytesOf(std::wstring_view units)
{
    const auto* first = reinterpret_cast<const BYTE*>(units.data());
    return {first, first + units.size() * sizeof(wchar_t)};
}

// REG_SZ data up to its first zero unit.
std::wstring_view TextOf(const std::vector<BYTE>& bytes)
{
    const std::wstring_view units = UnitsOf(bytes);
    return units.substr(0, units.find(L'\0'));
}

// A line break cannot stand inside a value line: the text would not read back as one value.
bool HoldsLineBreak(std::wstring_view text)
{
    return text.find_first_of(L"\r\n") != std::wstring_view::npos;
}

DWORD DwordOf(const std::vector<BYTE>& bytes)
{
    DWORD value = 0;
    if (bytes.size() == sizeof(value))
        std::memcpy(&value, bytes.data(), sizeof(value));
    return value;
}

std::wstring HexTypePrefix(DWORD type)
{
    if (type == REG_BINARY)
        return L"hex:";
    // The decimal type is what stored texts and the peers that compare their CRC-32 carry.
    return L"hex(" + std::to_wstring(type) + L"):";
}

void AppendByteList(std::wstring line, const std::vector<BYTE>& bytes, std::vector<OString>& lines)
{
    for (const BYTE byte : bytes)
    {
        if (line.size() > kWrapColumn)
        {
            line += L'\\';
            lines.push_back(RegistryWideText::To(line));
            line = kContinuationIndent;
        }
        line += HexByte(byte);
        line += L',';
    }
    if (!bytes.empty())
        line.pop_back();
    lines.push_back(RegistryWideText::To(line));
}

// The name between the quotes at the start of a value line, and where its data begins. The
// closing quote is the first one that no backslash escapes, so a name may hold '"='.
bool SplitNameAndData(std::wstring_view line, std::wstring_view& name, std::wstring_view& data)
{
    if (line.empty() || line.front() != L'"')
        return false;
    for (size_t i = 1; i < line.size(); ++i)
    {
        if (line[i] == L'\\')
        {
            ++i;
            continue;
        }
        if (line[i] != L'"')
            continue;
        if (i + 1 >= line.size() || line[i + 1] != L'=')
            return false;
        name = line.substr(1, i - 1);
        data = line.substr(i + 2);
        return true;
    }
    return false;
}

std::wstring EscapeView(std::wstring_view text)
{
    std::wstring escaped;
    escaped.reserve(text.size());
    for (const wchar_t c : text)
    {
        if (c == L'\\' || c == L'"')
            escaped += L'\\';
        escaped += c;
    }
    return escaped;
}

// The way back from EscapeView: an escaped quote, then a doubled backslash. A backslash before
// any other character stays, so a hand-written "C:\Temp" keeps its path.
std::wstring UnescapeView(std::wstring_view text)
{
    std::wstring result(text);
    RegistryWideText::ReplaceAll(result, L"\\\"", L"\"");
    RegistryWideText::ReplaceAll(result, L"\\\\", L"\\");
    return result;
}

// One double quote off each end, where there is one.
std::wstring_view Unquote(std::wstring_view text)
{
    if (!text.empty() && text.front() == L'"')
        text.remove_prefix(1);
    if (!text.empty() && text.back() == L'"')
        text.remove_suffix(1);
    return text;
}

// The N of "hex(N):", read in decimal as export writes it; nothing unless N is all digits.
std::optional<DWORD> HexTypeOf(std::wstring_view data)
{
    if (!StartsWith(data, L"hex("sv))
        return std::nullopt;
    const size_t close = data.find(L')');
    const std::wstring_view digits =
        data.substr(4, close == std::wstring_view::npos ? 0 : close - 4);
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of(L"0123456789") != std::wstring_view::npos)
        return std::nullopt;
    return static_cast<DWORD>(std::stoul(std::wstring(digits)));
}

char NarrowDigit(wchar_t c)
{
    return static_cast<char>(c & 0xFF);
}

// Bytes of a list "xx,xx,...": two characters make a byte (0 when the text ends within them),
// the next byte follows the next comma. Other characters are read as digits, not rejected.
std::vector<BYTE> ParseByteList(std::wstring_view list)
{
    std::vector<BYTE> bytes;
    if (list.empty())
        return bytes;
    for (size_t at = 0;;)
    {
        BYTE byte = 0;
        if (at + 1 < list.size())
            byte = static_cast<BYTE>((HexDigitCount(NarrowDigit(list[at])) << 4 |
                                      HexDigitCount(NarrowDigit(list[at + 1]))) &
                                     0xFF);
        bytes.push_back(byte);
        const size_t comma = list.find(L',', at);
        if (comma == std::wstring_view::npos)
            return bytes;
        at = comma + 1;
    }
}

std::optional<Value> ParseHexData(std::wstring_view data)
{
    Value value;
    value.type = HexTypeOf(data).value_or(REG_BINARY);
    const size_t colon = data.find(L':');
    if (colon != std::wstring_view::npos)
        value.bytes = ParseByteList(data.substr(colon + 1));
    if (value.type == REG_MULTI_SZ)
        value.bytes = NormalizeMultiString(value.bytes);
    return value;
}

std::optional<Value> ParseData(std::wstring_view data)
{
    if (StartsWith(data, L"\""sv))
    {
        Value value;
        value.type = REG_SZ;
        const std::wstring text = UnescapeView(Unquote(data));
        value.bytes = BytesOf(std::wstring_view(text.c_str(), text.size() + 1));
        return value;
    }
    if (StartsWith(data, kDwordPrefix))
    {
        Value value;
        value.type = REG_DWORD;
        std::string digits;
        for (const wchar_t c : data.substr(kDwordPrefix.size()))
            digits += NarrowDigit(c);
        const DWORD number = ParseHex32(digits.c_str());
        const auto* first = reinterpret_cast<const BYTE*>(&number);
        value.bytes.assign(first, first + sizeof(number));
        return value;
    }
    if (StartsWith(data, kHexPrefix))
        return ParseHexData(data);
    return std::nullopt;
}

// A header line without its brackets and, for a deletion, its leading '-'. Only as many ']'
// leave the end as '[' left the start: a key's own name may end in ']' or '[', and taking
// those off too would open, empty or delete its sibling.
Section HeaderSection(std::wstring_view line)
{
    std::wstring_view name = line;
    const size_t opening = std::min(name.find_first_not_of(L'['), name.size());
    name.remove_prefix(opening);
    for (size_t closing = 0; closing < opening && !name.empty() && name.back() == L']'; ++closing)
        name.remove_suffix(1);
    Section section;
    section.deletion = StartsWith(name, L"-"sv);
    name.remove_prefix(std::min(name.find_first_not_of(L'-'), name.size()));
    section.keyName = RegistryWideText::To(name);
    return section;
}

// A byte list continues after a comma; after a colon too when the line was wrapped before its
// first byte, as it is for a name too long for the first line.
bool ContinuesOnNextLine(std::wstring_view pending, std::wstring_view raw)
{
    if (pending.back() == L',')
        return true;
    const size_t last = raw.find_last_not_of(L" \t\r\n");
    return pending.back() == L':' && last != std::wstring_view::npos && raw[last] == L'\\';
}

} // namespace

OString EscapeQuoted(const OString& text)
{
    return RegistryWideText::To(EscapeView(RegistryWideText::From(text)));
}

OString UnescapeQuoted(const OString& text)
{
    return RegistryWideText::To(UnescapeView(RegistryWideText::From(text)));
}

std::vector<BYTE> NormalizeMultiString(const std::vector<BYTE>& bytes)
{
    std::wstring form;
    std::wstring_view units = UnitsOf(bytes);
    while (!units.empty() && units.front() != L'\0')
    {
        const size_t end = units.find(L'\0');
        form += units.substr(0, end);
        form += L'\0';
        units.remove_prefix(end == std::wstring_view::npos ? units.size() : end + 1);
    }
    form += L'\0';
    return BytesOf(form);
}

std::vector<OString> FormatValue(const Value& value)
{
    std::vector<OString> lines;
    std::wstring line = L"\"" + EscapeView(RegistryWideText::From(value.name)) + L"\"=";
    switch (value.type)
    {
    case REG_SZ:
        if (const std::wstring_view text = TextOf(value.bytes); !HoldsLineBreak(text))
        {
            line += L"\"" + EscapeView(text) + L"\"";
            lines.push_back(RegistryWideText::To(line));
            return lines;
        }
        AppendByteList(line + HexTypePrefix(REG_SZ), value.bytes, lines);
        return lines;
    case REG_DWORD: {
        // A number of another size than four bytes exports as "dword:00000000": stored texts
        // and their CRC-32 values are compared with earlier exports, so the form stays.
        wchar_t digits[16];
        std::swprintf(digits, 16, L"dword:%08lx", static_cast<unsigned long>(DwordOf(value.bytes)));
        lines.push_back(RegistryWideText::To(line + digits));
        return lines;
    }
    case REG_MULTI_SZ:
        AppendByteList(line + HexTypePrefix(REG_MULTI_SZ), NormalizeMultiString(value.bytes),
                       lines);
        return lines;
    default:
        AppendByteList(line + HexTypePrefix(value.type), value.bytes, lines);
        return lines;
    }
}

OString NormalizeLine(const OString& line)
{
    std::wstring text = RegistryWideText::From(line);
    const size_t first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos)
        return OString();
    const size_t last = text.find_last_not_of(L" \t\r\n\\");
    return RegistryWideText::To(
        text.substr(first, last == std::wstring::npos ? 0 : last - first + 1));
}

std::optional<Value> ParseValueLine(const OString& line)
{
    const std::wstring text = RegistryWideText::From(line);
    std::wstring_view name;
    std::wstring_view data;
    if (!SplitNameAndData(text, name, data))
        return std::nullopt;
    std::optional<Value> value = ParseData(data);
    if (value)
        value->name = RegistryWideText::To(UnescapeView(name));
    return value;
}

std::vector<Section> SplitSections(const std::vector<OString>& lines)
{
    std::vector<Section> sections;
    bool inSection = false;
    std::wstring pending;
    for (const OString& raw : lines)
    {
        const std::wstring line = RegistryWideText::From(NormalizeLine(raw));
        if (!inSection)
        {
            if (!StartsWith(line, L"["sv))
                continue;
            sections.push_back(HeaderSection(line));
            inSection = !sections.back().deletion;
            pending.clear();
            continue;
        }
        if (line.empty())
        {
            inSection = false;
            continue;
        }
        pending += line;
        if (ContinuesOnNextLine(pending, RegistryWideText::From(raw)))
            continue;
        sections.back().valueLines.push_back(RegistryWideText::To(pending));
        pending.clear();
    }
    return sections;
}

} // namespace RegText
