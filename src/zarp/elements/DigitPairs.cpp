#include "zarp/elements/DigitPairs.h"

#include <cstdint>
#include <cstdio>

namespace ZarpElement
{

std::string EncodeDigitPairs(std::string_view text)
{
    std::string encoded;
    encoded.reserve(text.size() + 1);
    for (size_t at = 0; at < text.size(); at += 2)
    {
        const int first = static_cast<unsigned char>(text[at]);
        const int second = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0;
        // Outside the digits the value may fall below zero; it is written as 32 bits then.
        const auto value = static_cast<uint32_t>(10 * (first - '0') + (second - '0') + 156);
        char digits[9];
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(value));
        encoded += digits;
    }
    return encoded;
}

} // namespace ZarpElement
