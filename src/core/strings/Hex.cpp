#include "core/strings/Codecs.h"

#include <string_view>

uint32_t ParseHex32(const char* text) noexcept
{
    uint32_t value = 0;
    if (text == nullptr)
        return value;
    // Never reads past the terminator: a short text fills the high bytes only.
    for (int shift = 24; shift >= 0 && text[0] != '\0' && text[1] != '\0'; shift -= 8, text += 2)
    {
        const unsigned byte =
            ((HexDigitCount(text[0]) & 0x0F) << 4 | HexDigitCount(text[1])) & 0xFF;
        value |= static_cast<uint32_t>(byte) << shift;
    }
    return value;
}

bool ParseHex64(const OString& text, uint64_t* value)
{
    constexpr size_t Digits = 16;
    if (value == nullptr)
        return false;
    *value = 0;
    const char* narrow = text.GetNarrowText();
    const std::string_view digits = narrow != nullptr ? narrow : "";
    if (digits.size() > Digits ||
        digits.find_first_not_of("0123456789ABCDEFabcdef") != std::string_view::npos)
        return false;
    char padded[Digits + 1] = "0000000000000000";
    digits.copy(padded + Digits - digits.size(), digits.size());
    *value = static_cast<uint64_t>(ParseHex32(padded)) << 32 | ParseHex32(padded + Digits / 2);
    return true;
}
