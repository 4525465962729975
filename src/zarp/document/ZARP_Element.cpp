#include "zarp/document/ZARP_Element.h"

#include "core/strings/Codecs.h"

namespace
{

std::string DecodeValue(std::string_view value)
{
    const OString decoded = DecodePercentEntities(OString(std::string(value).c_str()));
    const char* text = decoded.GetNarrowText();
    return text != nullptr ? text : "";
}

} // namespace

ZARP_Element::ZARP_Element(const OString& name, std::string_view attributeText)
    : m_name(name)
{
    ParseAttributes(attributeText);
}

void ZARP_Element::ParseAttributes(std::string_view text)
{
    for (text = SkipSpace(text); !text.empty(); text = SkipSpace(text))
    {
        const size_t equals = text.find('=');
        if (equals == std::string_view::npos)
            return; // a name without '=' ends the list
        const std::string_view name = TrimTrailingSpace(text.substr(0, equals));
        text = SkipSpace(text.substr(equals + 1));

        std::string_view value;
        if (!text.empty() && (text.front() == '"' || text.front() == '\''))
        {
            const size_t closing = text.find(text.front(), 1);
            if (closing == std::string_view::npos)
                return; // an unclosed quote drops this attribute and the rest
            value = text.substr(1, closing - 1);
            text.remove_prefix(closing + 1);
        }
        else
        {
            size_t end = 0;
            while (end < text.size() && !IsZarpSeparator(text[end]))
                ++end;
            value = text.substr(0, end);
            text.remove_prefix(end);
        }
        AddAttribute(name, DecodeValue(value));
    }
}

void ZARP_Element::AddAttribute(std::string_view name, std::string_view value)
{
    m_attributes.push_back(
        std::make_unique<ZARP_Attribute>(ZARP_Attribute{std::string(name), std::string(value)}));
}

const ZARP_Attribute* ZARP_Element::FindAttribute(std::string_view name) const
{
    for (const auto& attribute : m_attributes)
    {
        if (attribute->name == name)
            return attribute.get();
    }
    return nullptr;
}
