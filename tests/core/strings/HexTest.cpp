// Hexadecimal pairs as the settings element and the registry text import read them.
#include "core/strings/Codecs.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

TEST(ParseHex32, ReadsFourPairsMostSignificantFirst)
{
    struct Case
    {
        const char* text;
        uint32_t value;
    };
    constexpr Case Cases[] = {
        {"1234ABCD", 0x1234ABCD},
        {"deadbeef", 0xDEADBEEF},
        {"1234ABCD99", 0x1234ABCD}, // only the first eight characters count
        {"ab", 0xAB000000},         // short text fills the high bytes
        {"1234", 0x12340000},
        {"123", 0x12000000}, // a pair cut short counts 0
        {"", 0},
        {nullptr, 0},
        {"0G", 0x10000000}, // not validated: 'G' counts 16, which ORs into the high nibble
    };
    for (const auto& [text, value] : Cases)
        EXPECT_EQ(ParseHex32(text), value) << (text != nullptr ? text : "(null)");
}

TEST(ParseHex32, ReadsNothingPastTheTerminator)
{
    // An odd-length text ending at a page end: the byte after the terminator must not be read.
    constexpr SIZE_T Page = 4096;
    char* page = static_cast<char*>(
        ::VirtualAlloc(nullptr, 2 * Page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(page, nullptr);
    DWORD old = 0;
    ASSERT_TRUE(::VirtualProtect(page + Page, Page, PAGE_NOACCESS, &old));
    char* text = page + Page - 4;
    std::memcpy(text, "abc", 4);
    EXPECT_EQ(ParseHex32(text), 0xAB000000U);
    ::VirtualFree(page, 0, MEM_RELEASE);
}

} // namespace
