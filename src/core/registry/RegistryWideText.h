// The path language works on the UTF-16 form of the registry's own API, so escapes, separators
// and names survive any code page. These two helpers cross between OString and that form.
#pragma once

#include "core/strings/OString.h"

#include <string>
#include <string_view>

namespace RegistryWideText
{
inline std::wstring From(const OString& text)
{
    const wchar_t* wide = text.GetWideText();
    return wide ? std::wstring(wide) : std::wstring();
}

inline OString To(std::wstring_view text)
{
    OString result;
    if (!text.empty())
        result.AssignWideN(text.data(), static_cast<int>(text.size()));
    return result;
}

// Replaces every occurrence of from, left to right and without overlapping.
inline void ReplaceAll(std::wstring& text, std::wstring_view from, std::wstring_view to)
{
    for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at))
    {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

inline bool EndsWith(std::wstring_view text, wchar_t c)
{
    return !text.empty() && text.back() == c;
}

// ASCII letters without regard to case, as the registry compares its root names.
inline bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix)
{
    return text.size() >= prefix.size() && EqualsAsciiNoCase(text.substr(0, prefix.size()), prefix);
}
} // namespace RegistryWideText
