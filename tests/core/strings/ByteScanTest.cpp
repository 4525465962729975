// The word-wise search for one of two bytes finds what find_first_of finds, wherever the byte
// stands against the words, among bytes that differ from the stops only in one bit or in the
// high half.
#include "core/strings/ByteScan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace
{

TEST(FindEitherByte, FindsTheFirstStopAtEveryPositionAsFindFirstOfDoes)
{
    constexpr char Stops[][2] = {
        {'<', '&'}, {'<', '<'}, {';', ';'}, {'\x1B', '\x1B'}, {'\xFF', '\0'}};
    // Neighbours of the stops in value and in bits, and bytes with the high bit set.
    const std::string near = std::string("=;>%'-\x1A\x1C\x9B\xBC\xA6\x7F\x80\xFE\x01", 15);
    std::mt19937 random(11);
    for (const auto& stops : Stops)
    {
        const std::string set(stops, 2);
        for (size_t length = 0; length <= 40; ++length)
        {
            for (size_t stop = 0; stop <= length; ++stop)
            {
                std::string text(length, 'x');
                for (char& byte : text)
                {
                    byte = near[std::uniform_int_distribution<size_t>(0, near.size() - 1)(random)];
                    if (byte == stops[0] || byte == stops[1])
                        byte = 'x';
                }
                if (stop < length)
                    text[stop] = stops[stop % 2];
                if (stop + 3 < length)
                    text[stop + 3] = stops[0]; // a later stop must not win
                const size_t expected = std::min(text.find_first_of(set), text.size());
                ASSERT_EQ(FindEitherByte(text, stops[0], stops[1]), expected)
                    << "length " << length << ", stop at " << stop;
            }
        }
    }
}

} // namespace
