// The buffer's ownership rules: exact sizes, bytes kept across growth, moves that leave the
// source empty, and copies that may come from inside the buffer itself.
#include "core/strings/ByteBuffer.h"

#include <gtest/gtest.h>

#include <string_view>

namespace
{

std::string_view Text(const ByteBuffer& buffer)
{
    return {reinterpret_cast<const char*>(buffer.data()), buffer.size()};
}

TEST(ByteBuffer, ResizeIsExactAndKeepsTheBytesThatFit)
{
    ByteBuffer buffer("abcdef", 6);
    ASSERT_TRUE(buffer.Resize(3));
    EXPECT_EQ(Text(buffer), "abc");
    ASSERT_TRUE(buffer.Resize(5));
    EXPECT_EQ(buffer.size(), 5U);
    EXPECT_EQ(Text(buffer).substr(0, 3), "abc");
    ASSERT_TRUE(buffer.Resize(0));
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(buffer.data(), nullptr);
}

// The moved-from state is what is under test here.
// NOLINTBEGIN(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
TEST(ByteBuffer, MovesLeaveTheSourceEmpty)
{
    ByteBuffer source("abc", 3);
    const uint8_t* bytes = source.data();
    ByteBuffer target(std::move(source));
    EXPECT_EQ(target.data(), bytes);
    EXPECT_EQ(source.size(), 0U);
    EXPECT_EQ(source.data(), nullptr);

    ByteBuffer other("xy", 2);
    other = std::move(target);
    EXPECT_EQ(Text(other), "abc");
    EXPECT_TRUE(target.empty());
}
// NOLINTEND(bugprone-use-after-move,clang-analyzer-cplusplus.Move)

TEST(ByteBuffer, AppendAssignAndRelease)
{
    ByteBuffer buffer;
    ASSERT_TRUE(buffer.Append("ab", 2));
    ASSERT_TRUE(buffer.Append("", 0));
    ASSERT_TRUE(buffer.Append("cd", 2));
    EXPECT_EQ(Text(buffer), "abcd");

    // A copy of the buffer's own tail: the source must outlive the reallocation.
    ASSERT_TRUE(buffer.Assign(buffer.data() + 1, 3));
    EXPECT_EQ(Text(buffer), "bcd");

    uint8_t* owned = buffer.Release();
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(owned[0], 'b');
    std::free(owned);
}

} // namespace
