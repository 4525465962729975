// What every element handler does with its element: read an attribute of the innermost open
// element, read it as a number, and replace the content that flows outward.
#pragma once

#include "core/strings/Codecs.h"
#include "core/strings/OString.h"
#include "zarp/document/ZARP_Document.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class OStringArray;

namespace ZarpElement
{

// The attribute of the innermost open element (or of an outer one of the same name, which the
// document looks at first), or the default when no open element holds it.
inline const char* Attribute(const ZARP_Document& document, const char* name,
                             const char* defaultValue)
{
    return document.GetAttribute(document.GetCurrentElement(), name, defaultValue);
}

// Numbers in attributes read as in the system's other texts: as atoi reads them, saturated.
inline int32_t DecimalValue(const char* text) noexcept
{
    return ::DecimalValue(text);
}

// True for a "false" in any ASCII case or exactly "0", the default for an empty or absent
// value, and true for anything else.
bool FlagValue(const char* text, bool defaultValue) noexcept;

// ASCII case ignored, as the transform and action names are compared.
inline bool EqualsNoCase(std::string_view text, std::string_view name) noexcept
{
    return EqualsAsciiNoCase(text, name);
}

// Answers are appended as bytes, without a terminator.
inline void AppendContent(ZARP_Buffer& content, std::string_view bytes)
{
    content.Append(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Answers of several lines: each string as UTF-8 followed by CR LF, appended as above.
void AppendLines(ZARP_Buffer& content, const OStringArray& lines);

// The bytes of the text as UTF-8, whatever its code page.
std::string Utf8Text(const OString& text);

// One entry of the table that turns an attribute's value into what it selects.
template <typename T>
struct NamedValue
{
    const char* name;
    T value;
};

// The value of the first entry whose name equals the text, ignoring ASCII case; otherwise
// the given one.
template <typename T, size_t N>
T FindNamedValue(std::string_view text, const NamedValue<T> (&table)[N], T otherwise) noexcept
{
    for (const auto& [name, value] : table)
    {
        if (EqualsNoCase(text, name))
            return value;
    }
    return otherwise;
}

inline void ReplaceContent(ZARP_Buffer& content, const void* bytes, uint32_t count)
{
    content.Clear();
    content.Append(static_cast<const char*>(bytes), static_cast<int32_t>(count));
}

} // namespace ZarpElement
