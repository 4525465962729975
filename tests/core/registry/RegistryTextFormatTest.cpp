#include "core/registry/RegistryText.h"

#include "RegistryTextTestLines.h"

#include <gmock/gmock.h>

#include <windows.h>

#include <string>
#include <vector>

namespace
{

using RegText::Value;
using ::testing::ElementsAre;

using testsupport::Wide;

std::vector<std::wstring> Wide(const std::vector<OString>& lines)
{
    return testsupport::WideLines(lines);
}

std::vector<BYTE> Bytes(std::initializer_list<int> values)
{
    std::vector<BYTE> bytes;
    for (const int v : values)
        bytes.push_back(static_cast<BYTE>(v));
    return bytes;
}

std::vector<BYTE> Units(std::wstring_view units)
{
    const auto* first = reinterpret_cast<const BYTE*>(units.data());
    return {first, first + units.size() * sizeof(wchar_t)};
}

// Text with its terminator, as REG_SZ stores it.
std::vector<BYTE> Text(const wchar_t* text)
{
    return Units(std::wstring_view(text, wcslen(text) + 1));
}

Value MakeValue(const wchar_t* name, DWORD type, std::vector<BYTE> bytes)
{
    return Value{OString(name), type, std::move(bytes)};
}

std::wstring FormatOne(const Value& value)
{
    const std::vector<OString> lines = RegText::FormatValue(value);
    EXPECT_EQ(lines.size(), 1U);
    return lines.empty() ? std::wstring() : Wide(lines.front());
}

TEST(RegistryTextFormat, EachTypeHasItsDataForm)
{
    struct Case
    {
        Value value;
        const wchar_t* line;
    };
    const Case cases[] = {
        {MakeValue(L"Name", REG_SZ, Text(L"abc")), LR"("Name"="abc")"},
        {MakeValue(L"", REG_SZ, Text(L"")), LR"(""="")"},
        {MakeValue(LR"(a\b"c)", REG_SZ, Text(LR"(say "hi" \)")), LR"("a\\b\"c"="say \"hi\" \\")"},
        {MakeValue(L"s", REG_SZ, Text(L"a\r\nb")), LR"("s"=hex(1):61,00,0d,00,0a,00,62,00,00,00)"},
        {MakeValue(L"n", REG_DWORD, Bytes({0x1e, 0, 0, 0})), LR"("n"=dword:0000001e)"},
        // A number of another size than four bytes exports as zero; stored CRCs rely on it.
        {MakeValue(L"n", REG_DWORD, Bytes({0x1e, 0})), LR"("n"=dword:00000000)"},
        {MakeValue(L"n", REG_DWORD, {}), LR"("n"=dword:00000000)"},
        {MakeValue(L"m", REG_MULTI_SZ, Units({L"a\0\0b\0\0", 6})),
         LR"("m"=hex(7):61,00,00,00,00,00)"},
        {MakeValue(L"m", REG_MULTI_SZ, {}), LR"("m"=hex(7):00,00)"},
        {MakeValue(L"b", REG_BINARY, Bytes({0x01, 0xff})), LR"("b"=hex:01,ff)"},
        {MakeValue(L"b", REG_BINARY, {}), LR"("b"=hex:)"},
        {MakeValue(L"e", REG_EXPAND_SZ, Bytes({0x25, 0})), LR"("e"=hex(2):25,00)"},
        {MakeValue(L"q", REG_QWORD, Bytes({1, 2, 3, 4, 5, 6, 7, 8})),
         LR"("q"=hex(11):01,02,03,04,05,06,07,08)"},
        {MakeValue(L"z", REG_NONE, {}), LR"("z"=hex(0):)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatOne(c.value), c.line) << c.line;
}

TEST(RegistryTextFormat, ByteListsWrapAfterSeventySixCharacters)
{
    std::vector<BYTE> forty(40);
    for (size_t i = 0; i < forty.size(); ++i)
        forty[i] = static_cast<BYTE>(i);
    const std::vector<std::wstring> lines =
        Wide(RegText::FormatValue(MakeValue(L"Data", REG_BINARY, forty)));
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0].size(), 78U);
    EXPECT_THAT(lines[0], ::testing::StartsWith(L"\"Data\"=hex:00,01,"));
    EXPECT_THAT(lines[0], ::testing::EndsWith(L"14,15,\\"));
    EXPECT_EQ(lines[1], L"  16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27");

    // Continuation lines hold 25 bytes each.
    const std::vector<std::wstring> longer =
        Wide(RegText::FormatValue(MakeValue(L"Data", REG_BINARY, std::vector<BYTE>(22 + 25 + 1))));
    ASSERT_EQ(longer.size(), 3U);
    EXPECT_EQ(longer[1].size(), 78U);
    EXPECT_EQ(longer[2], L"  00");

    // A name part past the wrap column stands alone on its line.
    const std::wstring name(80, L'n');
    const std::vector<std::wstring> named =
        Wide(RegText::FormatValue(MakeValue(name.c_str(), REG_BINARY, Bytes({1, 2}))));
    EXPECT_THAT(named, ElementsAre(L"\"" + name + L"\"=hex:\\", L"  01,02"));
}

TEST(RegistryTextFormat, LinesAreTrimmedOfBlanksLineEndsAndTheContinuationBackslash)
{
    EXPECT_EQ(Wide(RegText::NormalizeLine(OString(L" \t\"a\"=hex:01,\\\r\n"))), L"\"a\"=hex:01,");
    EXPECT_EQ(Wide(RegText::NormalizeLine(OString(L"  \t "))), L"");
    EXPECT_EQ(Wide(RegText::NormalizeLine(OString(L"\"a\"=\"x\\\\\""))), L"\"a\"=\"x\\\\\"");
}

TEST(RegistryTextFormat, ValueLinesParseIntoNameTypeAndBytes)
{
    struct Case
    {
        const wchar_t* line;
        const wchar_t* name;
        DWORD type;
        std::vector<BYTE> bytes;
    };
    const Case cases[] = {
        {LR"("n"=dword:1234)", L"n", REG_DWORD, Bytes({0, 0, 0x34, 0x12})},
        {LR"("n"=dword:0000001E)", L"n", REG_DWORD, Bytes({0x1e, 0, 0, 0})},
        {LR"("b"=hex:AB,cd)", L"b", REG_BINARY, Bytes({0xab, 0xcd})},
        {LR"("b"=hex:)", L"b", REG_BINARY, {}},
        {LR"("b"=hex:1)", L"b", REG_BINARY, Bytes({0})},
        {LR"("e"=hex(2):25,00)", L"e", REG_EXPAND_SZ, Bytes({0x25, 0})},
        {LR"("q"=hex(11):01,02)", L"q", REG_QWORD, Bytes({1, 2})},
        {LR"("x"=hex(zz):01)", L"x", REG_BINARY, Bytes({1})},
        {LR"("m"=hex(7):61,00,00,00,00,00,62,00,00,00,00,00)", L"m", REG_MULTI_SZ,
         Units({L"a\0\0", 3})},
        {LR"("m"=hex(7):61,00,62)", L"m", REG_MULTI_SZ, Units({L"a\0\0", 3})},
        {LR"("s"="say \"hi\" \\")", L"s", REG_SZ, Text(LR"(say "hi" \)")},
        {LR"(""="")", L"", REG_SZ, Text(L"")},
        {LR"("a\"=b"="x")", L"a\"=b", REG_SZ, Text(L"x")},
        // Only an escaped quote and a doubled backslash are escapes; a lone backslash stays.
        {LR"("p"="C:\Temp\\x\")", L"p", REG_SZ, Text(LR"(C:\Temp\x\)")},
        {LR"("flag"=hex(4):01)", L"flag", REG_DWORD, Bytes({1})},
        {LR"("a\\b"=dword:00000001)", LR"(a\b)", REG_DWORD, Bytes({1, 0, 0, 0})},
    };
    for (const Case& c : cases)
    {
        const auto value = RegText::ParseValueLine(OString(c.line));
        ASSERT_TRUE(value) << c.line;
        EXPECT_EQ(Wide(value->name), c.name) << c.line;
        EXPECT_EQ(value->type, c.type) << c.line;
        EXPECT_EQ(value->bytes, c.bytes) << c.line;
    }

    for (const wchar_t* ignored :
         {LR"("n"=DWORD:00000001)", LR"("n"=other)", LR"(n=dword:1)", LR"("unclosed=dword:1)",
          LR"("n"dword:1)", L"[HKEY_CURRENT_USER\\X]"})
        EXPECT_FALSE(RegText::ParseValueLine(OString(ignored))) << ignored;
}

// What export writes, the sections of an import give back with the same name, type and bytes.
TEST(RegistryTextFormat, ExportedValuesReadBackUnchanged)
{
    std::vector<BYTE> long_list(9000);
    for (size_t i = 0; i < long_list.size(); ++i)
        long_list[i] = static_cast<BYTE>(i * 7);
    const Value values[] = {
        MakeValue(L"empty binary", REG_BINARY, {}),
        MakeValue(L"expand", REG_EXPAND_SZ, Text(L"%TEMP%")),
        MakeValue(L"big endian", REG_DWORD_BIG_ENDIAN, Bytes({0, 0, 1, 2})),
        MakeValue(L"qword", REG_QWORD, Bytes({1, 2, 3, 4, 5, 6, 7, 8})),
        MakeValue(L"none", REG_NONE, {}),
        MakeValue(L"a\"=b", REG_SZ, Text(L"quote and equals in the name")),
        MakeValue(L"line break", REG_SZ, Text(L"one\r\ntwo")),
        MakeValue(L"ends in backslash\\", REG_SZ, Text(L"C:\\")),
        MakeValue(L"long list", REG_BINARY, long_list),
        MakeValue(std::wstring(90, L'n').c_str(), REG_BINARY, Bytes({1, 2, 3})),
        MakeValue(std::wstring(90, L'e').c_str(), REG_BINARY, {}),
        MakeValue(L"multi", REG_MULTI_SZ, Units({L"one\0two\0\0", 9})),
        MakeValue(L"number", REG_DWORD, Bytes({0x78, 0x56, 0x34, 0x12})),
    };
    std::vector<OString> lines{OString(L"[HKEY_CURRENT_USER\\X]")};
    for (const Value& value : values)
    {
        for (const OString& line : RegText::FormatValue(value))
            lines.push_back(line);
    }
    lines.emplace_back();

    const std::vector<RegText::Section> sections = RegText::SplitSections(lines);
    ASSERT_EQ(sections.size(), 1U);
    ASSERT_EQ(sections[0].valueLines.size(), std::size(values));
    for (size_t i = 0; i < std::size(values); ++i)
    {
        const auto parsed = RegText::ParseValueLine(sections[0].valueLines[i]);
        ASSERT_TRUE(parsed) << Wide(values[i].name);
        EXPECT_EQ(Wide(parsed->name), Wide(values[i].name));
        EXPECT_EQ(parsed->type, values[i].type) << Wide(values[i].name);
        EXPECT_EQ(parsed->bytes, values[i].bytes) << Wide(values[i].name);
    }
}

TEST(RegistryTextFormat, SectionsFollowHeadersAndEmptyLines)
{
    const std::vector<OString> lines{
        OString(L"Windows Registry Editor Version 5.00"),
        OString(L""),
        OString(L"[-HKEY_CURRENT_USER\\Gone]"),
        OString(L"[HKEY_CURRENT_USER\\A]"),
        OString(L"\"one\"=dword:00000001"),
        OString(L"[HKEY_CURRENT_USER\\NotAHeader]"),
        OString(L"\"two\"=dword:00000002"),
        OString(L"\"cut\"=hex:01,\\"),
        OString(L""),
        OString(L"\"outside\"=dword:00000003"),
        OString(L"[[HKEY_CURRENT_USER\\B]]"),
        OString(L"\"three\"=hex:01,\\"),
        OString(L"  02"),
        OString(L"\"unfinished\"=hex:01,"),
    };
    const std::vector<RegText::Section> sections = RegText::SplitSections(lines);
    ASSERT_EQ(sections.size(), 3U);
    EXPECT_TRUE(sections[0].deletion);
    EXPECT_EQ(Wide(sections[0].keyName), L"HKEY_CURRENT_USER\\Gone");
    EXPECT_TRUE(sections[0].valueLines.empty());

    EXPECT_FALSE(sections[1].deletion);
    EXPECT_EQ(Wide(sections[1].keyName), L"HKEY_CURRENT_USER\\A");
    EXPECT_THAT(Wide(sections[1].valueLines),
                ElementsAre(L"\"one\"=dword:00000001", L"[HKEY_CURRENT_USER\\NotAHeader]",
                            L"\"two\"=dword:00000002"));

    EXPECT_EQ(Wide(sections[2].keyName), L"HKEY_CURRENT_USER\\B");
    EXPECT_THAT(Wide(sections[2].valueLines), ElementsAre(L"\"three\"=hex:01,02"));
}

// A header loses as many ']' at its end as it had '[' at its start, so a key whose own name
// ends in a bracket keeps it.
TEST(RegistryTextFormat, HeadersKeepTheBracketsOfTheirKeyName)
{
    struct Case
    {
        const wchar_t* line;
        const wchar_t* keyName;
        bool deletion;
    };
    const Case cases[] = {
        {L"[HKEY_CURRENT_USER\\a]", L"HKEY_CURRENT_USER\\a", false},
        {L"[HKEY_CURRENT_USER\\a]]", L"HKEY_CURRENT_USER\\a]", false},
        {L"[HKEY_CURRENT_USER\\a[]", L"HKEY_CURRENT_USER\\a[", false},
        {L"[-HKEY_CURRENT_USER\\a]]", L"HKEY_CURRENT_USER\\a]", true},
        {L"[[HKEY_CURRENT_USER\\a]]]", L"HKEY_CURRENT_USER\\a]", false},
        {L"[HKEY_CURRENT_USER\\a", L"HKEY_CURRENT_USER\\a", false},
        {L"[]", L"", false},
    };
    for (const Case& c : cases)
    {
        const std::vector<RegText::Section> sections = RegText::SplitSections({OString(c.line)});
        ASSERT_EQ(sections.size(), 1U) << c.line;
        EXPECT_EQ(Wide(sections[0].keyName), c.keyName) << c.line;
        EXPECT_EQ(sections[0].deletion, c.deletion) << c.line;
    }
}

} // namespace
