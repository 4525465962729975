#include "zarp/elements/PairEncoding.h"

#include <cstdint>
#include <cstdio>

namespace ZarpElement
{

std::string PairEncode(std::string_view text)
{
    constexpr int PairOffset = 156;
    std::string encoded;
    for (size_t i = 0; i < text.size(); i += 2)
    {
        const int first = static_cast<unsigned char>(text[i]);
        const int second = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        const int number = 10 * (first - '0') + (second - '0');
        char digits[9];
        std::snprintf(digits, sizeof digits, "%02X", static_cast<uint32_t>(number + PairOffset));
        encoded += digits;
    }
    return encoded;
}

} // namespace ZarpElement
