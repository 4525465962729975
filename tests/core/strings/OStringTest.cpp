// The string's two forms, its code pages, sharing, appending and comparison.
#include "core/strings/OString.h"

#include <gmock/gmock.h>

#include <climits>

#include <atomic>
#include <new>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace
{

std::string Bytes(const OString& s)
{
    return s.GetNarrowText();
}

std::wstring Units(const OString& s)
{
    return s.GetWideText();
}

// Lets threads begin together. Not std::latch: this runtime's latch waits without a futex, and
// a waiter that checks just before the last arrival misses its wake-up and waits for ever.
class StartLine
{
public:
    explicit StartLine(int threads)
        : m_threads(threads)
    {
    }
    void ArriveAndWait()
    {
        m_arrived.fetch_add(1);
        while (m_arrived.load() < m_threads)
            std::this_thread::yield();
    }

private:
    const int m_threads;
    std::atomic<int> m_arrived{0};
};

TEST(OStringForms, EmptyStringsGiveEmptyTextsInBothForms)
{
    const OString none;
    OString assigned;
    assigned = "";
    const OString zeroChar('\0');
    const OString zeroUnit(L'\0');
    for (const OString* s : {&none, const_cast<const OString*>(&assigned), &zeroChar, &zeroUnit})
    {
        EXPECT_TRUE(s->IsEmpty());
        EXPECT_EQ(0, s->GetLength());
        EXPECT_STREQ("", s->GetNarrowText());
        EXPECT_STREQ(L"", s->GetWideText());
    }
}

TEST(OStringForms, NarrowAndWideTextsMeetThroughTheAnsiCodePage)
{
    const OString narrow("Port_1");
    const OString wide(L"Port_1");
    EXPECT_EQ(L"Port_1", Units(narrow));
    EXPECT_EQ("Port_1", Bytes(wide));
    EXPECT_EQ(6, narrow.GetLength());
    EXPECT_EQ(0, narrow.Compare(wide));
}

TEST(OStringForms, Utf8DecodesAndEncodesByTheSystemsOwnRules)
{
    const OString e = MakeOStringFromUTF8("\xC3\xA9");
    EXPECT_EQ(1, e.GetLength());
    EXPECT_EQ(std::wstring(L"\u00E9"), Units(e));
    EXPECT_EQ(CodePage::Ansi, e.GetCodePage());

    OString euro(L"\u20AC");
    euro.SetCodePage(CodePage::Utf8);
    EXPECT_EQ("\xE2\x82\xAC", Bytes(euro));

    // Each unit of a surrogate pair is encoded by itself: six bytes, read back to the same pair.
    const wchar_t pair[] = {0xD83D, 0xDE00, 0};
    OString smile(pair);
    smile.SetCodePage(CodePage::Utf8);
    EXPECT_EQ("\xED\xA0\xBD\xED\xB8\x80", Bytes(smile));
    EXPECT_EQ(std::wstring(pair), Units(MakeOStringFromUTF8(Bytes(smile).c_str())));
}

TEST(OStringForms, Utf8DecoderNeverReadsPastTheEnd)
{
    struct Case
    {
        const char* bytes;
        std::wstring units;
    };
    const Case cases[] = {
        {"\xF0\x9F\x98\x80", {wchar_t(0xD83D), wchar_t(0xDE00)}}, // a four-byte form
        {"a\xC3", L"a\uFFFD"},                                    // cut short after the lead
        {"a\xE2\x82", L"a\uFFFD"},
        {"\xF0\x9F\x98", L"\uFFFD"},
        {"\xF4\x90\x80\x80x", L"\uFFFDx"}, // beyond U+10FFFF
        {"\xC3\x41", L"\u00C1"},           // continuation bytes are not tested
        {"\xF8\x81\x81", L"\u8041"},       // any other lead reads a three-byte form
        {"a\xC0\x80"
         "b",
         L"a"}, // a form that reads as zero ends the text
        {"a\x80\x80\x80"
         "b",
         L"a"},
    };
    for (const Case& c : cases)
    {
        OString s = MakeOStringFromUTF8(c.bytes);
        EXPECT_EQ(c.units, Units(s)) << c.bytes;
        EXPECT_EQ(static_cast<int>(c.units.size()), s.GetLength()) << c.bytes;
        s += L'!';
        EXPECT_EQ(c.units + L'!', Units(s)) << c.bytes;
    }
}

TEST(OStringForms, OneBytePerCharacterEndsAtTheFirstZeroLowByte)
{
    const wchar_t units[] = {0x41, 0x100, 0x42, 0};
    OString s(units);
    s.SetCodePage(CodePage::Bytes);
    EXPECT_EQ("A", Bytes(s));

    OString bytes;
    bytes.SetCodePage(CodePage::Bytes);
    bytes = "\xE9\x80";
    EXPECT_EQ(std::wstring(L"\u00E9\u0080"), Units(bytes));
}

TEST(OStringForms, SetCodePageKeepsTheTextAndRewritesItsNarrowForm)
{
    OString s;
    s.SetCodePage(1252);
    s = "caf\xE9";
    s.SetCodePage(CodePage::Utf8);
    EXPECT_EQ("caf\xC3\xA9", Bytes(s));
    EXPECT_EQ(4, s.GetLength());
    s.SetCodePage(CodePage::Bytes);
    EXPECT_EQ("caf\xE9", Bytes(s));

    // In a multi-byte code page characters are units of the decoded text.
    OString japanese;
    japanese.SetCodePage(932);
    japanese = "\x93\xFA\x96\x7B"; // two characters in Shift-JIS
    EXPECT_TRUE(japanese.IsWideMode());
    EXPECT_EQ(2, japanese.GetLength());
}

// Windows' own UTF-8 takes three bytes for most characters, more than two per unit of room.
TEST(OStringForms, WindowsUtf8NarrowFormHoldsThreeBytesACharacter)
{
    OString euros(std::wstring(31, L'\u20AC').c_str());
    euros.SetCodePage(CP_UTF8);
    std::string expected;
    for (int i = 0; i < 31; ++i)
        expected += "\xE2\x82\xAC";
    EXPECT_EQ(expected, Bytes(euros));
}

TEST(OStringForms, AssignmentsCopyAtMostNCharacters)
{
    OString s;
    s.AssignNarrowN("abc\0def", 6);
    EXPECT_EQ("abc", Bytes(s));
    s.AssignWideN(L"wxyz", 2);
    EXPECT_EQ("wx", Bytes(s));
    EXPECT_EQ(L'x', s.GetAtWide(1));
    EXPECT_EQ(L'\0', s.GetAtWide(-1));
    EXPECT_EQ(L'\0', OString().GetAtWide(3));
}

// Texts that point into the string's own buffer are read before the buffer changes.
TEST(OStringForms, AssignsAndFormatsFromItsOwnText)
{
    OString s("abcdef");
    s = s.GetNarrowText() + 2;
    EXPECT_EQ("cdef", Bytes(s));
    s.AssignNarrowN(s.GetNarrowText() + 1, 2);
    EXPECT_EQ("de", Bytes(s));
    s.InsertNarrow(1, s.GetNarrowText(), 2);
    EXPECT_EQ("ddee", Bytes(s));
    s.Format("%s+%s", s.GetNarrowText(), "x");
    EXPECT_EQ("ddee+x", Bytes(s));
    s.FormatWide(L"[%ls]", s.GetWideText());
    EXPECT_EQ("[ddee+x]", Bytes(s));
}

TEST(OStringForms, WritableBuffersHoldNCharactersAndATerminator)
{
    OString s("old text");
    char* narrow = s.GetBufferNarrow(40);
    std::fill_n(narrow, 40, 'n');
    EXPECT_EQ(std::string(40, 'n'), Bytes(s));
    EXPECT_EQ(40, s.GetLength());
    wchar_t* wide = s.GetBufferWide(3);
    std::fill_n(wide, 3, L'w');
    EXPECT_EQ(std::wstring(3, L'w'), Units(s));
    EXPECT_EQ(3, s.GetLength());
    s += L'!';
    EXPECT_EQ("www!", Bytes(s));
}

TEST(OStringForms, ImpossibleSizesRaiseTheAllocationFailure)
{
    OString s("x");
    EXPECT_THROW(s.GetBufferNarrow(INT_MAX), std::bad_alloc);
    EXPECT_THROW(s.PadLeftZeros(INT_MAX), std::bad_alloc);
    EXPECT_THROW(s.SetHex("", INT_MIN), std::bad_alloc);
}

TEST(OStringSharing, ChangingOneOfTwoSharingStringsLeavesTheOtherAlone)
{
    OString a("shared");
    OString b = a;
    EXPECT_EQ(a.GetNarrowText(), b.GetNarrowText()); // one block
    b += "!";
    EXPECT_EQ("shared", Bytes(a));
    EXPECT_EQ("shared!", Bytes(b));

    OString c = a;
    c = L"wide";
    EXPECT_EQ("shared", Bytes(a));

    OString d = a;
    d.SetCodePage(CodePage::Bytes);
    EXPECT_EQ(CodePage::Ansi, a.GetCodePage());
    EXPECT_FALSE(a.IsWideMode());
}

// Readers of one shared block all want the form that it lacks; each must see the whole text.
TEST(OStringSharing, ThreadsReadTheMissingFormOfOneSharedBlockAtOnce)
{
    constexpr int Threads = 8;
    const std::wstring expectedWide(20000, L'q');
    const std::string expectedNarrow(20000, 'q');
    for (int round = 0; round < 40; ++round)
    {
        const bool wideFirst = round % 2 == 0;
        const OString original =
            wideFirst ? OString(expectedWide.c_str()) : OString(expectedNarrow.c_str());
        std::vector<int> wrong(Threads, 0);
        StartLine start(Threads); // so that the readers meet at the block
        std::vector<std::thread> readers;
        readers.reserve(Threads);
        for (int t = 0; t < Threads; ++t)
            readers.emplace_back([&, t, copy = original] {
                start.ArriveAndWait();
                wrong[t] = wideFirst ? copy.GetNarrowText() != expectedNarrow
                                     : copy.GetWideText() != expectedWide;
                wrong[t] += copy.GetLength() != 20000;
            });
        for (auto& reader : readers)
            reader.join();
        EXPECT_THAT(wrong, ::testing::Each(0)) << "round " << round;
    }
}

// A copy that changes detaches, reading the shared block while other readers make its missing
// form; the detached block must carry each form with its own length.
TEST(OStringSharing, ACopyDetachesWhileOtherThreadsMakeTheMissingForm)
{
    constexpr int Readers = 4;
    constexpr int Writers = 4;
    const std::string text(20000, 'q');
    const std::wstring expected = std::wstring(text.begin(), text.end()) + L'!';
    for (int round = 0; round < 40; ++round)
    {
        const OString original(text.c_str());
        StartLine start(Readers + Writers);
        std::atomic<int> readersDone{0};
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        threads.reserve(Readers + Writers);
        for (int t = 0; t < Readers; ++t)
            threads.emplace_back([&, copy = original] {
                start.ArriveAndWait();
                copy.GetWideText();
                readersDone.fetch_add(1);
            });
        for (int t = 0; t < Writers; ++t)
            threads.emplace_back([&, copy = original] {
                start.ArriveAndWait();
                bool last = false;
                while (!last)
                {
                    last = readersDone.load() == Readers;
                    OString mine = copy;
                    mine += L'!';
                    wrong += mine.GetLength() != 20001 || mine.GetWideText() != expected;
                }
            });
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(0, wrong.load()) << "round " << round;
    }
}

TEST(OStringAppend, PairsOfDifferentCodePagesAppendThroughTheWideForm)
{
    OString west;
    west.SetCodePage(1252);
    west = "caf\xE9";
    OString s("menu ");
    s += west;
    EXPECT_EQ(std::wstring(L"menu caf\u00E9"), Units(s));
    EXPECT_TRUE(s.IsWideMode());
}

// An empty string takes the appended string's block, its code page included.
TEST(OStringAppend, AnEmptyStringTakesTheOtherBlock)
{
    OString utf8;
    utf8.SetCodePage(CodePage::Utf8);
    utf8 = "\xC3\xA9";
    OString empty;
    empty += utf8;
    EXPECT_EQ(CodePage::Utf8, empty.GetCodePage());
    EXPECT_EQ(utf8.GetNarrowText(), empty.GetNarrowText()); // one block
    empty += OString();
    EXPECT_EQ("\xC3\xA9", Bytes(empty));
}

TEST(OStringAppend, AppendsToItselfAndBuildsLongTexts)
{
    OString s("ab");
    s += s;
    EXPECT_EQ("abab", Bytes(s));

    OString grown;
    std::string expected;
    for (int i = 0; i < 200; ++i)
    {
        grown += static_cast<char>('a' + i % 26);
        expected += static_cast<char>('a' + i % 26);
    }
    EXPECT_EQ(expected, Bytes(grown));
    EXPECT_EQ(200, grown.GetLength());
    EXPECT_EQ("x" + expected, Bytes("x" + grown));
}

TEST(OStringCompare, NarrowTextsCompareAsSignedBytesWideAsUnsignedUnits)
{
    OString high;
    high.SetCodePage(1252);
    high = "abc\xE9";
    OString abc;
    abc.SetCodePage(1252);
    abc = "abc";
    EXPECT_EQ(1, abc.Compare(high));
    EXPECT_EQ(-1, high.Compare(abc));

    EXPECT_EQ(-1, OString(L"abc").Compare(OString(L"abc\u00E9")));
    // Code pages 0 and 1252 differ as stored, so the pair compares its wide forms.
    EXPECT_EQ(-1, OString("abc").Compare(high));
    EXPECT_EQ(0, OString("abc").Compare(OString("abc")));
    EXPECT_TRUE(OString(L"x") == "x");
}

TEST(OStringCompare, NoCaseFoldsOnlyAsciiLetters)
{
    EXPECT_EQ(-1, OString("a").CompareNoCase(OString("_")));
    EXPECT_EQ(0, OString("Port").CompareNoCase(OString(L"pORT")));
    EXPECT_EQ(0, CompareNoCaseNarrowN("PRINTER1", "printer2", 7));
    EXPECT_EQ(0, CompareNoCaseNarrowN(nullptr, "x", 0));
    EXPECT_EQ(-1, CompareNoCaseNarrow(nullptr, "x"));
    EXPECT_EQ(-1, CompareNoCaseNarrow("\xE9", "a")); // signed bytes
    EXPECT_EQ(1, CompareNoCaseWide(L"\u00E9", L"a"));
    EXPECT_NE(0, CompareNoCaseWide(L"\u00E9", L"\u00C9"));

    // The views need no terminator and compare whole: a byte 0 is a byte like any other.
    using namespace std::string_view_literals;
    EXPECT_TRUE(EqualsAsciiNoCase("content-LENGTH"sv, "Content-Length"sv));
    EXPECT_TRUE(EqualsAsciiNoCase("a\0b"sv, "A\0B"sv));
    EXPECT_FALSE(EqualsAsciiNoCase("a\0b"sv, "a\0c"sv));
    EXPECT_FALSE(EqualsAsciiNoCase("Host"sv, "Host "sv));
    EXPECT_FALSE(EqualsAsciiNoCase("\xE9"sv, "\xC9"sv));
    EXPECT_FALSE(EqualsAsciiNoCase("@["sv, "`{"sv)); // the neighbours of the letters stay
    EXPECT_TRUE(EqualsAsciiNoCase(L"Content-Type"sv, L"CONTENT-type"sv));
    EXPECT_FALSE(EqualsAsciiNoCase(L"\u00E9"sv, L"\u00C9"sv));
    EXPECT_TRUE(EqualsAsciiNoCase(std::string_view(), ""sv));
}

} // namespace
