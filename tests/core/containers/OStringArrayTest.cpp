#include "core/strings/OStringArray.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace
{

std::vector<std::string> Texts(const OStringArray& array)
{
    std::vector<std::string> texts;
    for (const OString& s : array)
        texts.emplace_back(s.GetNarrowText());
    return texts;
}

TEST(OStringArrayTest, SetSizeAndInsertAtFillGapsWithEmptyStrings)
{
    OStringArray array{"a", "b"};
    array.InsertAt(4, "e");
    EXPECT_THAT(Texts(array), ElementsAre("a", "b", "", "", "e"));
    array.InsertAt(1, "x");
    EXPECT_THAT(Texts(array), ElementsAre("a", "x", "b", "", "", "e"));
    array.SetSize(2);
    array.SetSize(3);
    EXPECT_THAT(Texts(array), ElementsAre("a", "x", ""));
    EXPECT_EQ(array.Add("z"), 3);
}

TEST(OStringArrayTest, ElementsShareTheirBlocksWithTheStringsAdded)
{
    OString original("shared");
    OStringArray array;
    array.Add(original);
    array.InsertAt(0, array[0]); // an element of the array itself, while the buffer grows
    original += "!";
    EXPECT_THAT(Texts(array), ElementsAre("shared", "shared"));
}

struct SplitCase
{
    const char* text;
    const char* separator;
    std::vector<std::string> pieces;
};

TEST(OStringArrayTest, SplitKeepsEmptyPieces)
{
    const SplitCase cases[] = {
        {"a,b,,c", ",", {"a", "b", "", "c"}},
        {"a,", ",", {"a", ""}},
        {",", ",", {"", ""}},
        {"no separator", ",", {"no separator"}},
        {"", ",", {}},
        {"a,b", "", {"a,b"}},
        {"a,b", nullptr, {"a,b"}},
        {"key::=::value::", "::", {"key", "=", "value", ""}},
    };
    for (const auto& c : cases)
    {
        OStringArray array{"left over"};
        array.Split(c.text, c.separator);
        EXPECT_THAT(Texts(array), ElementsAreArray(c.pieces)) << '"' << c.text << '"';
    }
}

TEST(OStringArrayTest, SplitsOneOfItsOwnElements)
{
    OStringArray array{"first", "a;b"};
    array.Split(array[1], ";");
    EXPECT_THAT(Texts(array), ElementsAre("a", "b"));
    array.Split(array[0], nullptr);
    EXPECT_THAT(Texts(array), ElementsAre("a"));
}

TEST(OStringArrayTest, SplitsWideTextAtANarrowSeparator)
{
    OStringArray array;
    array.Split(OString(L"\u00e9t\u00e9;hiver"), ";");
    ASSERT_EQ(array.GetCount(), 2);
    EXPECT_STREQ(array[0].GetWideText(), L"\u00e9t\u00e9");
    EXPECT_STREQ(array[1].GetWideText(), L"hiver");
}

TEST(OStringArrayTest, SplitsAMillionPiecesInOneGrowth)
{
    std::string text;
    for (int i = 0; i < 1'000'000; ++i)
        text += "x;";
    OStringArray array;
    array.Split(text.c_str(), ";");
    ASSERT_EQ(array.GetCount(), 1'000'001);
    EXPECT_STREQ(array[999'999].GetNarrowText(), "x");
    EXPECT_TRUE(array[1'000'000].IsEmpty());
}

TEST(OStringArrayTest, SortIsAscendingAndStable)
{
    OStringArray array{"b", "a", "b", "a", "", "B", "ab"};
    array.Sort();
    EXPECT_THAT(Texts(array), ElementsAre("", "B", "a", "a", "ab", "b", "b"));

    // The same text in two code pages: Compare calls them equal, so they keep their order.
    OString utf8(L"\u00e9");
    utf8.SetCodePage(CodePage::Utf8);
    OString western(L"\u00e9");
    western.SetCodePage(1252);
    ASSERT_EQ(utf8.Compare(western), 0);
    for (const UINT first : {CodePage::Utf8, 1252u})
    {
        OStringArray pair =
            first == CodePage::Utf8 ? OStringArray{utf8, western} : OStringArray{western, utf8};
        pair.Sort();
        EXPECT_EQ(pair[0].GetCodePage(), first);
    }
}

TEST(OStringArrayTest, SortOfManyStringsMatchesTheStandardOrder)
{
    std::vector<std::string> expected;
    OStringArray array;
    for (int i = 0; i < 5000; ++i)
    {
        const std::string text = std::to_string((i * 7919) % 5003);
        expected.push_back(text);
        array.Add(text.c_str());
    }
    std::sort(expected.begin(), expected.end());
    array.Sort();
    EXPECT_EQ(Texts(array), expected);
}

TEST(OStringArrayTest, ToUtf8LinesEndsEveryStringWithCrLf)
{
    ByteBuffer bytes;
    OStringArray array{OString(L"\u00e9"), "", "ab"};
    EXPECT_EQ(array.ToUtf8Lines(bytes), 10);
    EXPECT_THAT(std::vector<uint8_t>(bytes.begin(), bytes.end()),
                ElementsAre(0xC3, 0xA9, 0x0D, 0x0A, 0x0D, 0x0A, 'a', 'b', 0x0D, 0x0A));
    EXPECT_EQ(array[0].GetCodePage(), OString(L"x").GetCodePage()) << "the element is untouched";

    EXPECT_EQ(OStringArray().ToUtf8Lines(bytes), 0);
    EXPECT_EQ(bytes.size(), 0u);
}

std::vector<wchar_t> Units(const ByteBuffer& bytes)
{
    EXPECT_EQ(bytes.size() % 2, 0u);
    const auto* units = reinterpret_cast<const wchar_t*>(bytes.data());
    return {units, units + bytes.size() / 2};
}

TEST(OStringArrayTest, MultiStringsLeaveOutEmptyStringsAndEndWithTwoZeros)
{
    ByteBuffer units;
    EXPECT_EQ(OStringArray({"a", "", "b"}).ToMultiStringW(units), 5);
    EXPECT_THAT(Units(units), ElementsAre(L'a', 0, L'b', 0, 0));

    EXPECT_EQ(OStringArray().ToMultiStringW(units), 1);
    EXPECT_THAT(Units(units), ElementsAre(0));
}

struct MultiStringCase
{
    std::vector<wchar_t> units;
    std::vector<std::string> appended;
};

TEST(OStringArrayTest, FromMultiStringWAppendsUpToTheFirstEmptyStringOrTheEnd)
{
    const MultiStringCase cases[] = {
        {{L'a', 0, L'b', 0, 0}, {"a", "b"}},
        {{L'a', 0, 0, L'b', 0, 0}, {"a"}},
        {{0, L'a', 0}, {}},
        {{}, {}},
        {{L'a', L'b', 0, L'c', L'd'}, {"ab", "cd"}}, // the last terminator is missing
    };
    for (const auto& c : cases)
    {
        OStringArray array{"kept"};
        array.FromMultiStringW(c.units.data(), static_cast<int>(c.units.size()));
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.appended.begin(), c.appended.end());
        EXPECT_EQ(Texts(array), expected);
    }
}

TEST(OStringArrayTest, MultiStringsRoundTrip)
{
    const OStringArray original{"first", OString(L"\u00fcber"), "last"};
    ByteBuffer units;
    original.ToMultiStringW(units);
    OStringArray back;
    back.FromMultiStringW(units);
    ASSERT_EQ(back.GetCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(back[i].Compare(original[i]), 0);
}

TEST(OStringRangeTest, CopyAndDestroyWorkStringByString)
{
    OString strings[4] = {"a", "b", "c", "d"};
    CopyOStringRange(strings + 1, strings, 2); // overlapping, first to last
    EXPECT_STREQ(strings[1].GetNarrowText(), "a");
    EXPECT_STREQ(strings[2].GetNarrowText(), "a");
    CopyOStringRange(strings, strings, 4);
    DestroyOStringRange(strings + 2, 2);
    DestroyOStringRange(strings, 0);
    EXPECT_STREQ(strings[0].GetNarrowText(), "a");
    EXPECT_TRUE(strings[2].IsEmpty());
    EXPECT_TRUE(strings[3].IsEmpty());
}

} // namespace
