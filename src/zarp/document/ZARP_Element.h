#pragma once

// One open element of a ZARP request: its name, its attributes as they stand in the tag, and
// the content that flows outward when it ends.

#include "core/strings/OString.h"
#include "zarp/document/ZARP_Buffer.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct ZARP_Attribute
{
    std::string name;
    std::string value; // already decoded
};

class ZARP_Element
{
public:
    // Reads the attributes from the text that follows the name in the tag.
    ZARP_Element(const OString& name, std::string_view attributeText);
    ZARP_Element(const ZARP_Element&) = delete;
    ZARP_Element& operator=(const ZARP_Element&) = delete;

    void AddAttribute(std::string_view name, std::string_view value);

    // The first attribute of that name (byte comparison), or null.
    const ZARP_Attribute* FindAttribute(std::string_view name) const;

    const OString& GetName() const noexcept { return m_name; }
    ZARP_Buffer& Content() noexcept { return m_content; }

private:
    void ParseAttributes(std::string_view text);

    OString m_name;
    std::vector<std::unique_ptr<ZARP_Attribute>> m_attributes;
    ZARP_Buffer m_content;
};

// White space as the request language knows it: space, tab, LF, VT, FF, CR.
constexpr bool IsZarpSpace(char c) noexcept
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// What ends an element name or an unquoted value: VT and FF do not.
constexpr bool IsZarpSeparator(char c) noexcept
{
    return c == ' ' || c == '\r' || c == '\n' || c == '\t';
}

constexpr std::string_view SkipSpace(std::string_view text) noexcept
{
    while (!text.empty() && IsZarpSpace(text.front()))
        text.remove_prefix(1);
    return text;
}

constexpr std::string_view TrimTrailingSpace(std::string_view text) noexcept
{
    while (!text.empty() && IsZarpSpace(text.back()))
        text.remove_suffix(1);
    return text;
}
