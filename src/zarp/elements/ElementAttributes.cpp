#include "zarp/elements/ElementAttributes.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace ZarpElement
{

int32_t DecimalValue(const char* text) noexcept
{
    // strtol saturates at long's range, which the clamp keeps at 32 bits on any platform.
    const long value = std::strtol(text != nullptr ? text : "", nullptr, 10);
    return static_cast<int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

bool FlagValue(const char* text, bool defaultValue) noexcept
{
    if (text == nullptr || *text == '\0')
        return defaultValue;
    return !(EqualsNoCase(text, "false") || std::string_view(text) == "0");
}

std::string Utf8Text(const OString& text)
{
    // A private copy: the caller's string keeps its own code page.
    OString utf8 = text;
    utf8.SetCodePage(CodePage::Utf8);
    const char* bytes = utf8.GetNarrowText();
    return bytes != nullptr ? bytes : "";
}

bool EqualsNoCase(std::string_view text, std::string_view name) noexcept
{
    const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    return text.size() == name.size() &&
           std::equal(text.begin(), text.end(), name.begin(),
                      [&](char a, char b) { return fold(a) == fold(b); });
}

} // namespace ZarpElement
