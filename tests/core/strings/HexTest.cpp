// Hexadecimal pairs as the settings element and the registry text import read them, the
// transaction ids of web requests, the URL decoding of their parameters, and decimal numbers as
// lengths, attributes and settings carry them.
#include "core/strings/Codecs.h"
#include "support/PageEndBytes.h"

#include <gtest/gtest.h>

#include <string_view>

namespace
{

using namespace std::string_view_literals;

TEST(DecimalValue, ReadsAsAtoiButSaturatesAt32Bits)
{
    struct Case
    {
        const char* text;
        int32_t value;
    };
    constexpr Case Cases[] = {
        {"42", 42},
        {" \t+7x", 7},
        {"-12 3", -12},
        {"abc", 0},
        {"", 0},
        {nullptr, 0},
        {"2147483647", INT32_MAX},
        {"4294967298", INT32_MAX}, // would wrap around to 2 in 32 bits
        {"-99999999999999999999", INT32_MIN},
    };
    for (const auto& [text, value] : Cases)
        EXPECT_EQ(DecimalValue(text), value) << (text != nullptr ? text : "(null)");
}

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
    testsupport::PageEndBytes page;
    ASSERT_TRUE(page.IsReady());
    EXPECT_EQ(ParseHex32(page.Place("abc\0"sv)), 0xAB000000U);
}

TEST(ParseHex64, ReadsUpToSixteenDigits)
{
    struct Case
    {
        const char* text;
        bool parsed;
        uint64_t value;
    };
    constexpr Case Cases[] = {
        {"1F", true, 31},
        {"", true, 0},
        {"0123456789abcdef", true, 0x0123456789ABCDEF},
        {"FEDCBA9876543210", true, 0xFEDCBA9876543210},
        {"123456789", true, 0x123456789}, // short texts are padded on the left
        {"12G4", false, 0},
        {"0x1F", false, 0},
        {"-1", false, 0},
        {" 1", false, 0},
        {"00000000000000001", false, 0}, // seventeen characters
    };
    for (const auto& [text, parsed, value] : Cases)
    {
        uint64_t result = 99;
        EXPECT_EQ(ParseHex64(text, &result), parsed) << text;
        EXPECT_EQ(result, value) << text;
    }
}

TEST(UrlDecode, DecodesPercentAndPlusAsUtf8)
{
    struct Case
    {
        const char* text;
        const wchar_t* decoded;
    };
    constexpr Case Cases[] = {
        {"a+b%20c", L"a b c"},
        {"%3Czarp%3e", L"<zarp>"},
        {"%e2%82%ac", L"\u20AC"}, // the bytes are UTF-8
        {"100%", L"100"},         // a "%" without two characters behind it ends the text
        {"1%4", L"1"},
        {"a%00b", L"a"},
        {"%2B+", L"+ "},
        {"%4G", L"P"}, // not validated: 'G' counts 16, which ORs into the low nibble
        {"", L""},
    };
    for (const auto& [text, decoded] : Cases)
    {
        const OString result = UrlDecode(text);
        EXPECT_TRUE(*decoded == L'\0' || result.GetCodePage() == CodePage::Utf8) << text;
        EXPECT_STREQ(result.GetWideText(), decoded) << text;
    }
}

} // namespace
