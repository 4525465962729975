// The CRC-32 that marks exported registry keys: zlib's CRC over UTF-16LE text and terminator,
// continued line by line.
#include "core/strings/Codecs.h"

#include <gtest/gtest.h>

namespace
{

uint32_t CrcOf(std::initializer_list<OString> lines)
{
    uint32_t crc = 0;
    for (const OString& line : lines)
        UpdateCrc32WithString(crc, line);
    return crc;
}

TEST(UpdateCrc32WithString, IsTheStandardCrcOfTheWideTextAndItsTerminator)
{
    EXPECT_EQ(CrcOf({"abc"}), 0x15CC89F0U); // 61 00 62 00 63 00 00 00
    EXPECT_EQ(CrcOf({OString(L"abc")}), 0x15CC89F0U);
    EXPECT_EQ(CrcOf({""}), 0x41D912FFU); // only the terminator
    EXPECT_EQ(CrcOf({OString()}), 0x41D912FFU);
    EXPECT_EQ(CrcOf({OString(L"Gr\u00FC\u00DFe \u20AC")}), 0x7BF70ED7U);
}

TEST(UpdateCrc32WithString, ContinuesOverLinesInOrder)
{
    // Values computed with Python's zlib over the three lines' bytes joined.
    EXPECT_EQ(CrcOf({"[HKEY_CURRENT_USER\\Software]", "\"a\"=dword:00000001", ""}), 0xE81DC3F4U);
    EXPECT_NE(CrcOf({"b", "a"}), CrcOf({"a", "b"}));
}

} // namespace
