#include "core/io/SafeFileName.h"

#include <array>
#include <cwctype>
#include <string>
#include <string_view>

namespace
{

constexpr std::wstring_view ForbiddenCharacters = L"<>:\"/\\|*?";

constexpr std::array<std::wstring_view, 4> DeviceNames = {L"CON", L"PRN", L"AUX", L"NUL"};
// Followed by one digit: COM1 ... COM9, LPT1 ... LPT9.
constexpr std::array<std::wstring_view, 2> NumberedDeviceNames = {L"COM", L"LPT"};
// Windows also takes the Latin-1 superscripts as the digit of a numbered device, so "COM\u00B9"
// opens COM1.
constexpr std::wstring_view SuperscriptDigits = L"\u00B9\u00B2\u00B3";

bool IsForbidden(wchar_t c)
{
    return c < L' ' || ForbiddenCharacters.find(c) != std::wstring_view::npos;
}

bool IsDeviceDigit(wchar_t c)
{
    return (c >= L'1' && c <= L'9') || SuperscriptDigits.find(c) != std::wstring_view::npos;
}

bool EqualsNoCase(std::wstring_view text, std::wstring_view upper)
{
    if (text.size() != upper.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (std::towupper(text[i]) != upper[i])
            return false;
    }
    return true;
}

// Windows resolves a device name before the first dot and ignores blanks after it, so
// "con.txt", "LPT1 .log" and "nul.tar.gz" all open the device.
bool NamesDevice(std::wstring_view name)
{
    std::wstring_view stem = name.substr(0, name.find(L'.'));
    while (!stem.empty() && stem.back() == L' ')
        stem.remove_suffix(1);
    for (const auto device : DeviceNames)
    {
        if (EqualsNoCase(stem, device))
            return true;
    }
    if (stem.size() != 4 || !IsDeviceDigit(stem[3]))
        return false;
    for (const auto device : NumberedDeviceNames)
    {
        if (EqualsNoCase(stem.substr(0, 3), device))
            return true;
    }
    return false;
}

} // namespace

OString MakeSafeFileName(const OString& name)
{
    std::wstring text = name.GetWideText();
    for (auto& c : text)
    {
        if (IsForbidden(c))
            c = L'_';
    }
    if (!text.empty() && text.find_first_not_of(L'.') == std::wstring::npos)
        text.assign(text.size(), L'_');
    if (NamesDevice(text))
        text.insert(0, 1, L'_');
    return OString(text.c_str());
}
