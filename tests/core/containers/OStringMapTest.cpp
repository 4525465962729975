#include "core/containers/OStringMap.h"
#include "core/containers/OPropertySet.h"

#include <gmock/gmock.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Two pairs of keys whose hashes collide, found by search.
constexpr const char* CollidingA[] = {"tNXiGIdL", "Y9ehY8mR"}; // 0x574D5FF1
constexpr const char* CollidingB[] = {"qUqFpXlL", "KXifwkWb"}; // 0x6563F9BB

TEST(OStringMapTest, HashesAreTheCrc32OfTheNarrowTextAndItsTerminator)
{
    EXPECT_EQ(OStringMap<int>::HashKey(""), 0xD202EF8Du);
    EXPECT_EQ(OStringMap<int>::HashKey(OString()), 0xD202EF8Du);
    EXPECT_EQ(OStringMap<int>::HashKey("abc"), 0xA75D6850u);
    EXPECT_EQ(OStringMap<int>::HashKey(CollidingA[0]), 0x574D5FF1u);
    EXPECT_EQ(OStringMap<int>::HashKey(CollidingA[1]), 0x574D5FF1u);
    EXPECT_EQ(OStringMap<int>::HashKey(OString(L"abc")), OStringMap<int>::HashKey("abc"));
}

TEST(OStringMapTest, EntriesStandInDescendingOrderOfHash)
{
    OStringMap<int> map;
    std::map<uint32_t, int, std::greater<>> expected;
    for (int i = 0; i < 200; ++i)
    {
        const OString key = OStringFromInt(i);
        map.SetAt(key, i);
        expected[OStringMap<int>::HashKey(key)] = i;
    }
    ASSERT_EQ(map.GetCount(), 200);
    std::vector<int> values;
    for (auto [key, value] : map)
    {
        EXPECT_EQ(map.FindIndex(key), static_cast<int>(values.size()));
        values.push_back(value);
    }
    std::vector<int> expectedValues;
    expectedValues.reserve(expected.size());
    for (const auto& [hash, value] : expected)
        expectedValues.push_back(value);
    EXPECT_EQ(values, expectedValues);
}

TEST(OStringMapTest, FindHashPositionIsTheFirstEntryNotGreater)
{
    OStringMap<int> map;
    EXPECT_EQ(map.FindHashPosition(5), 0);
    for (const char* key : {"a", "b", "c", "d"})
        map.SetAt(key, 0);
    for (int i = 0; i < map.GetCount(); ++i)
    {
        const uint32_t hash = map.GetHashAt(i);
        EXPECT_EQ(map.FindHashPosition(hash), i);
        EXPECT_EQ(map.FindHashPosition(hash + 1), i);
        EXPECT_EQ(map.FindHashPosition(hash - 1), i + 1);
    }
    EXPECT_EQ(map.FindHashPosition(0xFFFFFFFF), 0);
}

TEST(OStringMapTest, KeysWithEqualHashesAreToldApartByTheirText)
{
    OStringMap<int> map;
    map.SetAt("z", 0);
    map.SetAt(CollidingA[0], 1);
    map.SetAt(CollidingA[1], 2);
    map.SetAt(CollidingB[0], 3);
    const int later = map.FindIndex(CollidingA[1]);
    ASSERT_GE(later, 0);
    EXPECT_EQ(map.FindIndex(CollidingA[0]), later + 1) << "the later one stands first";
    EXPECT_EQ(map.Lookup(CollidingA[0], -1), 1);
    EXPECT_EQ(map.Lookup(CollidingA[1], -1), 2);
    EXPECT_EQ(map.Lookup(CollidingB[1], -1), -1) << "an absent key with a stored key's hash";

    map.SetAt(CollidingA[0], 10);
    EXPECT_EQ(map.GetCount(), 4);
    EXPECT_EQ(map.Lookup(CollidingA[0], -1), 10);
    EXPECT_TRUE(map.RemoveKey(CollidingA[1]));
    EXPECT_EQ(map.Lookup(CollidingA[0], -1), 10);
}

TEST(OStringMapTest, KeysAreCaseSensitiveAndCodePageSensitive)
{
    OStringMap<int> map;
    map.SetAt("Key", 1);
    map.SetAt("key", 2);
    map.SetAt(OString(L"Key"), 3); // the same text in wide form names the same entry
    EXPECT_EQ(map.GetCount(), 2);
    EXPECT_EQ(map.Lookup("Key", 0), 3);
    EXPECT_EQ(map.Lookup("KEY", -1), -1);

    // Beyond ASCII the narrow bytes differ between code pages, and so do the hashes.
    OString western(L"\u00e9");
    western.SetCodePage(1252);
    OString utf8(L"\u00e9");
    utf8.SetCodePage(CodePage::Utf8);
    ASSERT_EQ(western.Compare(utf8), 0);
    EXPECT_NE(OStringMap<int>::HashKey(western), OStringMap<int>::HashKey(utf8));
    map.SetAt(western, 4);
    map.SetAt(utf8, 5);
    EXPECT_EQ(map.GetCount(), 4);
}

TEST(OStringMapTest, RemoveKeyTakesTheEntryOutOfEveryArray)
{
    OStringMap<std::shared_ptr<int>> map;
    auto value = std::make_shared<int>(1);
    for (const char* key : {"a", "b", "c"})
        map.SetAt(key, value);
    EXPECT_TRUE(map.RemoveKey("b"));
    EXPECT_FALSE(map.RemoveKey("b"));
    EXPECT_EQ(value.use_count(), 3);
    EXPECT_EQ(map.FindIndex("b"), -1);
    EXPECT_NE(map.Find("a"), nullptr);
    EXPECT_NE(map.Find("c"), nullptr);
    for (int i = 0; i + 1 < map.GetCount(); ++i)
        EXPECT_GT(map.GetHashAt(i), map.GetHashAt(i + 1));
    map.RemoveAll();
    EXPECT_EQ(value.use_count(), 1);
}

TEST(OPropertySetTest, SetStringReplacesTheValueInPlace)
{
    OPropertySet set;
    set.SetString("Status/Send Timeout", "30000");
    const OString* first = set.FindString("Status/Send Timeout");
    set.SetString("Status/Send Timeout", "5000");
    EXPECT_EQ(set.GetCount(), 1);
    EXPECT_EQ(set.FindString("Status/Send Timeout"), first);
    EXPECT_STREQ(set.GetString("Status/Send Timeout").GetNarrowText(), "5000");
    EXPECT_EQ(set.FindString("absent"), nullptr);
    EXPECT_STREQ(set.GetString("absent", "fallback").GetNarrowText(), "fallback");
}

struct GetIntCase
{
    const char* stored; // null: no entry
    int expected;
};

TEST(OPropertySetTest, GetIntReadsAsAtoiDoesOrGivesTheDefault)
{
    const GetIntCase cases[] = {
        {"12abc", 12},
        {"  -7", -7},
        {"+3", 3},
        {"abc", 0},
        {"", -99},
        {nullptr, -99},
        {"-0", 0},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
    };
    for (const auto& c : cases)
    {
        OPropertySet set;
        if (c.stored != nullptr)
            set.SetString("n", c.stored);
        EXPECT_EQ(set.GetInt("n", -99), c.expected) << (c.stored ? c.stored : "(absent)");
    }
}

TEST(OPropertySetTest, SetUIntStoresTheDecimalText)
{
    OPropertySet set;
    set.SetUInt("max", 4294967295u);
    EXPECT_STREQ(set.GetString("max").GetNarrowText(), "4294967295");
    EXPECT_EQ(set.GetInt("max", 0), 2147483647);

    std::vector<std::string> names;
    set.SetUInt("other", 1);
    for (auto [name, value] : set)
        names.emplace_back(name.GetNarrowText());
    EXPECT_EQ(names.size(), 2u);
    set.Clear();
    EXPECT_EQ(set.GetCount(), 0);
}

} // namespace
