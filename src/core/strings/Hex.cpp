#include "core/strings/Codecs.h"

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
