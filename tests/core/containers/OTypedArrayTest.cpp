#include "core/containers/OTypedArray.h"

#include <gmock/gmock.h>

#include <array>
#include <memory>
#include <vector>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace
{

template <typename T>
std::vector<T> Elements(const OTypedArray<T>& array)
{
    return {array.begin(), array.end()};
}

struct GrowthCase
{
    int startCount;
    int growBy;
    int expectedCapacity; // after one SetSize(count + 1)
};

TEST(OTypedArrayTest, GrowsByTheAutomaticStepOrTheGrowByValue)
{
    const GrowthCase cases[] = {
        {1, 0, 5},         // an eighth of 1 is raised to 4
        {100, 0, 112},     // 100 / 8
        {112, 0, 126},     // 112 / 8
        {10000, 0, 11024}, // an eighth is lowered to 1024
        {10, 3, 13},       // grow-by replaces the automatic step
        {10, 100, 110},
    };
    for (const auto& c : cases)
    {
        OTypedArray<int> array;
        array.SetGrowBy(c.growBy);
        ASSERT_TRUE(array.SetSize(c.startCount));
        EXPECT_EQ(array.GetCapacity(), c.startCount) << "a first buffer is exactly the size";
        ASSERT_TRUE(array.SetSize(c.startCount + 1));
        EXPECT_EQ(array.GetCapacity(), c.expectedCapacity) << "from " << c.startCount;
        EXPECT_EQ(array.GetCount(), c.startCount + 1);
    }
}

TEST(OTypedArrayTest, AJumpBeyondTheStepGetsExactlyTheSizeAsked)
{
    OTypedArray<int> array;
    array.SetSize(2);
    array.SetSize(50);
    EXPECT_EQ(array.GetCapacity(), 50);
}

TEST(OTypedArrayTest, ShrinkingKeepsTheBufferAndRegrowingZeroesTheNewElements)
{
    OTypedArray<int> array;
    array.SetSize(10);
    for (int& value : array)
        value = -1;
    array.SetSize(2);
    EXPECT_EQ(array.GetCapacity(), 10);
    array.SetSize(5);
    EXPECT_THAT(Elements(array), ElementsAre(-1, -1, 0, 0, 0));

    array.SetSize(0);
    EXPECT_EQ(array.GetData(), nullptr);
    EXPECT_EQ(array.GetCapacity(), 0);
}

TEST(OTypedArrayTest, InsertAtMovesTheTailOrZeroFillsTheGap)
{
    OTypedArray<int> array;
    for (int value : {1, 2, 3})
        array.Add(value);
    ASSERT_TRUE(array.InsertAt(7, 9));
    EXPECT_THAT(Elements(array), ElementsAre(1, 2, 3, 0, 0, 0, 0, 9));
    ASSERT_TRUE(array.InsertAt(0, 5));
    ASSERT_TRUE(array.InsertAt(2, 6));
    EXPECT_THAT(Elements(array), ElementsAre(5, 1, 6, 2, 3, 0, 0, 0, 0, 9));
    array.RemoveAt(1, 3);
    EXPECT_THAT(Elements(array), ElementsAre(5, 3, 0, 0, 0, 0, 9));
}

TEST(OTypedArrayTest, InsertingAnElementOfTheArrayItselfSurvivesTheGrowth)
{
    OTypedArray<std::shared_ptr<int>> array;
    array.Add(std::make_shared<int>(7));
    ASSERT_EQ(array.GetCapacity(), 1);
    array.InsertAt(0, array[0]); // the buffer moves while the argument is read
    ASSERT_EQ(array.GetCount(), 2);
    EXPECT_EQ(*array[0], 7);
    EXPECT_EQ(array[0], array[1]);
}

TEST(OTypedArrayTest, AFailedAllocationLeavesTheArrayAsItWas)
{
    using Huge = std::array<char, 1 << 16>; // INT32_MAX of them outgrow any address space
    OTypedArray<Huge> array;
    EXPECT_FALSE(array.SetSize(INT32_MAX));
    EXPECT_EQ(array.GetCount(), 0);
    EXPECT_EQ(array.GetData(), nullptr);

    ASSERT_TRUE(array.SetSize(1));
    array[0][0] = 'x';
    EXPECT_FALSE(array.SetSize(INT32_MAX));
    EXPECT_EQ(array.Add(Huge{}), 1) << "a small step still fits";
    EXPECT_FALSE(array.InsertAt(INT32_MAX - 1, Huge{}));
    EXPECT_FALSE(array.InsertAt(INT32_MAX, Huge{})) << "a count of INT32_MAX + 1";
    EXPECT_EQ(array.GetCount(), 2);
    EXPECT_EQ(array.GetData()[0][0], 'x');
}

TEST(OTypedArrayTest, ElementsWithDestructorsAreReleasedAndMovedNotCopied)
{
    auto shared = std::make_shared<int>(1);
    {
        OTypedArray<std::shared_ptr<int>> array;
        for (int i = 0; i < 40; ++i) // several reallocations
            array.Add(shared);
        EXPECT_EQ(shared.use_count(), 41);
        array.SetSize(10);
        EXPECT_EQ(shared.use_count(), 11) << "shrinking releases the cut elements";
        array.RemoveAt(0, 5);
        EXPECT_EQ(shared.use_count(), 6);

        OTypedArray<std::shared_ptr<int>> moved(std::move(array));
        EXPECT_EQ(shared.use_count(), 6);
        OTypedArray<std::shared_ptr<int>> copy(moved);
        copy.RemoveAt(0);
        EXPECT_EQ(moved.GetCount(), 5) << "the copy is a separate array";
        EXPECT_EQ(shared.use_count(), 10);
    }
    EXPECT_EQ(shared.use_count(), 1);
}

struct Tracked
{
    explicit Tracked(int* deaths)
        : deaths(deaths)
    {
    }
    ~Tracked() { ++*deaths; }
    int* deaths;
};

TEST(OPointerArrayTest, FindsAndRemovesPointersAndNeverDeletesTheObjects)
{
    int deaths = 0;
    Tracked a(&deaths), b(&deaths), c(&deaths);
    {
        OPointerArray<Tracked*> array;
        for (Tracked* p : {&a, &b, &c})
            array.Add(p);
        EXPECT_EQ(array.Find(&b), 1);
        EXPECT_TRUE(array.Remove(&b));
        EXPECT_FALSE(array.Remove(&b));
        EXPECT_EQ(array.Find(&b), -1);
        EXPECT_THAT(Elements(array), ElementsAre(&a, &c));
    }
    EXPECT_EQ(deaths, 0);
}

TEST(OBaseArrayTest, RawElementsAreZeroedBytes)
{
    OBaseArray<8> array;
    array.SetSize(3);
    const auto* bytes = reinterpret_cast<const unsigned char*>(array.GetData());
    EXPECT_THAT(std::vector<unsigned char>(bytes, bytes + 24),
                ElementsAreArray(std::vector<unsigned char>(24, 0)));
}

} // namespace
