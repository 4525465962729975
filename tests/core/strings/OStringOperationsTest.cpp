// Search, editing, substrings and formatting of OString.
#include "core/strings/OString.h"

#include <gmock/gmock.h>

#include <climits>
#include <string>

namespace
{

// Runs the string's operations on texts held narrow and held wide, where the same call may count
// bytes or units. Many expectations read the result back through the narrow form, so text held
// wide is converted first and anything beyond ASCII depends on the code page. Several tests edit
// one string step by step; there each expectation builds on the edits before it, and their order
// matters.
std::string Bytes(const OString& s)
{
    return s.GetNarrowText();
}

TEST(OStringSearch, FindsCharactersAndTextsFromAStart)
{
    const OString abcd("abcd");
    EXPECT_EQ(2, abcd.Find("", 2));
    // A start past the end finds nothing, while a negative start counts as 0.
    EXPECT_EQ(-1, abcd.FindChar('c', 5));
    EXPECT_EQ(2, abcd.FindChar('c', -4));
    EXPECT_EQ(-1, abcd.Find(nullptr));
    EXPECT_EQ(1, abcd.Find("bc"));
    EXPECT_EQ(-1, abcd.Find("bc", 2));
    EXPECT_EQ(1, OString(L"abcb").Find("bc"));
    EXPECT_EQ(3, OString("abcb").ReverseFindChar('b'));
    // The call itself returns 3, the plain index of the comma; the subtraction does not mean that
    // results are one-based.
    EXPECT_EQ(2, OString("a;b,c").ReverseFindOneOf(OString(";,") + "") - 1);
    EXPECT_EQ(1, OString("a;b,c").FindOneOf(",;"));
    EXPECT_EQ(-1, OString("abc").FindOneOf("xyz"));
}

// A string in wide mode searches units of its wide form; FindOneOf always counts narrow bytes.
TEST(OStringSearch, WideModeSearchesCountUnitsOfTheWideForm)
{
    OString utf8;
    utf8.SetCodePage(CodePage::Utf8);
    utf8 = "\xC3\xA9;x;"; // four characters, five bytes
    EXPECT_EQ(1, utf8.FindChar(';'));
    EXPECT_EQ(3, utf8.FindChar(';', 2));
    EXPECT_EQ(3, utf8.ReverseFindChar(';'));
    EXPECT_EQ(2, utf8.Find("x;"));
    // The first character takes bytes 0 and 1, so this semicolon is byte 2 but unit 1 for FindChar
    // above. The two kinds of index cannot be mixed.
    EXPECT_EQ(2, utf8.FindOneOf(";"));
    EXPECT_EQ(3, utf8.ReverseFindOneOf(OString(";")));
    // The character is widened with its sign, as callers pass ASCII.
    const wchar_t units[] = {L'a', 0xFFE9, 0x00E9, 0};
    // As a signed char '\xE9' is -23 and becomes 0xFFE9, at index 1; widening without the sign
    // would find index 2.
    EXPECT_EQ(1, OString(units).FindChar('\xE9'));
    EXPECT_EQ(1, OString(units).ReverseFindChar('\xE9'));
}

TEST(OStringSearch, WideFindSubstringFindsTheFirstOccurrence)
{
    const wchar_t* text = L"aaab";
    EXPECT_EQ(text + 2, WideFindSubstring(text, L"ab"));
    EXPECT_EQ(text, WideFindSubstring(text, L""));
    // An empty pattern matches at the start of a text, but not in an empty text.
    EXPECT_EQ(nullptr, WideFindSubstring(L"", L""));
    EXPECT_EQ(nullptr, WideFindSubstring(text, L"ba"));
    EXPECT_EQ(nullptr, WideFindSubstring(nullptr, L"a"));
}

TEST(OStringEdit, ReplaceCountsAndNeverSearchesInsertedText)
{
    struct Case
    {
        const char* text;
        const char* from;
        const char* to;
        const char* result;
        int count;
    };
    // Matches are taken from the left without overlap, so "aaa" holds one "aa" and keeps its last
    // letter. The result "baba" contains a new "ab" at index 1, which is not counted. Replacing a
    // text by itself counts 0.
    const Case cases[] = {
        {"aaaa", "aa", "b", "bb", 2},    {"aa", "a", "aa", "aaaa", 2},
        {"abab", "ab", "ba", "baba", 2}, {"abc", "", "x", "abc", 0},
        {"abc", "b", "b", "abc", 0},     {"a-b-c", "-", "", "abc", 2},
        {"aaa", "aa", "xy", "xya", 1},   {"", "a", "b", "", 0},
    };
    for (const Case& c : cases)
    {
        OString narrow(c.text);
        EXPECT_EQ(c.count, narrow.Replace(OString(c.from), OString(c.to))) << c.text;
        EXPECT_EQ(c.result, Bytes(narrow)) << c.text;
        // Bytes stops at the first zero byte, so the length the string reports is checked
        // separately.
        EXPECT_EQ(static_cast<int>(strlen(c.result)), narrow.GetLength()) << c.text;
        OString wide(std::wstring(c.text, c.text + strlen(c.text)).c_str());
        EXPECT_EQ(c.count, wide.Replace(OString(c.from), OString(c.to))) << c.text;
        EXPECT_EQ(c.result, Bytes(wide)) << c.text;
        EXPECT_EQ(static_cast<int>(strlen(c.result)), wide.GetLength()) << c.text;
    }
}

TEST(OStringEdit, InsertDeleteAndPadClampTheirArguments)
{
    OString s("abcdef");
    // Delete and Insert return the new length: of the 100 characters asked for only five exist
    // after index 1, which leaves 1.
    EXPECT_EQ(1, s.Delete(1, 100));
    EXPECT_EQ("a", Bytes(s));
    EXPECT_EQ(3, s.Insert(10, OString("yz")));
    EXPECT_EQ("ayz", Bytes(s));
    EXPECT_EQ(4, s.Insert(-2, OString(L"_")));
    EXPECT_EQ("_ayz", Bytes(s));
    EXPECT_EQ(3, s.Delete(-5, 1));
    EXPECT_EQ("ayz", Bytes(s));
    // A negative count deletes nothing, and a zero count inserts nothing although "q" has a
    // character.
    EXPECT_EQ(3, s.Delete(1, -1));
    EXPECT_EQ(3, s.InsertNarrow(1, "q", 0));
    EXPECT_EQ("ayz", Bytes(s));

    OString twelve("12");
    twelve.PadLeftZeros(4);
    EXPECT_EQ("0012", Bytes(twelve));
    EXPECT_TRUE(twelve.IsWideMode()); // padded through the wide form
    OString five("12345");
    // A text longer than the width is kept whole, not cut to four.
    five.PadLeftZeros(4);
    EXPECT_EQ("12345", Bytes(five));
}

TEST(OStringEdit, StringsOfDifferentCodePagesInsertThroughTheWideForm)
{
    OString west;
    // Set before the assignment, so that the bytes are read as 1252.
    west.SetCodePage(1252);
    west = "\xE9t\xE9";
    OString s("l'");
    EXPECT_EQ(5, s.Insert(2, west));
    EXPECT_EQ(std::wstring(L"l'\u00E9t\u00E9"), std::wstring(s.GetWideText()));
    EXPECT_EQ(3, s.Delete(0, 2)); // a wide-mode string deletes units of its wide form
    EXPECT_EQ(0, west.Compare(s));
}

TEST(OStringEdit, ReplaceOfManyOccurrencesInALongText)
{
    std::string text;
    std::string expected;
    for (int i = 0; i < 20000; ++i)
    {
        text += "<br>x";
        expected += "\r\nx";
    }
    OString s(text.c_str());
    // Each match shrinks four characters to two, taking the text from 100000 to 60000 characters;
    // ReplaceWide below covers growth.
    EXPECT_EQ(20000, s.Replace(OString("<br>"), OString("\r\n")));
    EXPECT_EQ(expected, Bytes(s));
    OString wide(L"a.b.c");
    EXPECT_EQ(2, wide.ReplaceWide(L".", L"::"));
    EXPECT_EQ("a::b::c", Bytes(wide));
}

TEST(OStringEdit, CaseMappingKeepsTheCodePage)
{
    OString s;
    s.SetCodePage(CodePage::Utf8);
    s = "caf\xC3\xA9";
    s.MakeUpper();
    EXPECT_EQ(CodePage::Utf8, s.GetCodePage());
    // The accented letter changes too, so the mapping works on decoded characters and not just on
    // ASCII letters.
    EXPECT_EQ(std::wstring(L"CAF\u00C9"), std::wstring(s.GetWideText()));
    s.MakeLower();
    EXPECT_EQ("caf\xC3\xA9", Bytes(s));
}

TEST(OStringEdit, TrimsCharactersOfASet)
{
    OString s("\tx \r\n");
    s.TrimWhitespace();
    EXPECT_EQ("x", Bytes(s));
    OString path(L"//a/b//");
    path.TrimRightChar('/');
    path.TrimLeftChar('/');
    EXPECT_EQ("a/b", Bytes(path));
}

TEST(OStringSubstrings, MidLeftAndRightClamp)
{
    const OString s("abcdef");
    EXPECT_EQ("cdef", Bytes(s.Mid(2, 100)));
    // The start moves up to 0 but the count stays 2; it is not reduced by the three positions
    // skipped.
    EXPECT_EQ("ab", Bytes(s.Mid(-3, 2)));
    EXPECT_TRUE(s.Mid(10, 1).IsEmpty());
    EXPECT_EQ("def", Bytes(s.Mid(3)));
    EXPECT_EQ("ab", Bytes(s.Left(2)));
    EXPECT_EQ("ef", Bytes(s.Right(2)));
    // A multi-byte text counts decoded characters, and the part keeps the code page.
    OString utf8;
    utf8.SetCodePage(CodePage::Utf8);
    utf8 = "caf\xC3\xA9!";
    EXPECT_EQ("\xC3\xA9", Bytes(utf8.Mid(3, 1)));
    const OString abc("abc");
    const OString right = abc.Right(10);
    // This compares pointers, not texts: a copy with equal characters would fail.
    EXPECT_EQ(abc.GetNarrowText(), right.GetNarrowText()); // shares the block
}

TEST(OStringFormat, NumbersAndHexadecimalTexts)
{
    EXPECT_EQ("00001A2B", Bytes(OString::HexFromUInt32(6699)));
    EXPECT_EQ("1A2B", Bytes(OString::HexFromUInt16(0x1A2B)));
    EXPECT_EQ("0000000100000002", Bytes(OString::HexFromUInt64(0x100000002)));
    const unsigned char bytes[] = {0x01, 0xAB};
    EXPECT_EQ("01AB", Bytes(OString::HexFromBytes(bytes, 2)));
    // A negative count gives the number of bytes by its size and writes them last to first.
    EXPECT_EQ("AB01", Bytes(OString::HexFromBytes(bytes, -2)));
    EXPECT_TRUE(OString::HexFromBytes(bytes, 0).IsEmpty());
    EXPECT_EQ("-5", Bytes(OStringFromInt(-5)));
    // The magnitude of INT_MIN does not fit in an int, so negating it before conversion would
    // overflow.
    EXPECT_EQ("-2147483648", Bytes(OStringFromInt(INT_MIN)));
    EXPECT_EQ("0", Bytes(OStringFromUInt(0)));
    EXPECT_EQ("18446744073709551615", Bytes(OStringFromUInt64(UINT64_MAX)));

    OString s("n=");
    s.AppendInt(-7);
    s.AppendUInt64(8);
    EXPECT_EQ("n=-78", Bytes(s));

    OString f;
    f.Format("%s", std::string(3000, 'x').c_str()); // the platform formatter's own limit
    // The 3000 characters are cut to between 1001 and 1024, so longer texts cannot be built
    // through Format.
    EXPECT_GE(1024, f.GetLength());
    EXPECT_LT(1000, f.GetLength());
    f.Format("%s:%d", "port", 9100);
    EXPECT_EQ("port:9100", Bytes(f));
    // 42 is 0x2A, padded to four digits; the ul suffix matches the l in the format.
    f.FormatWide(L"%ls-%04lX", L"job", 42ul);
    EXPECT_EQ("job-002A", Bytes(f));
}

} // namespace
