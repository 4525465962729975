#include "core/containers/OHandleTable.h"

#include <gmock/gmock.h>

#include <thread>
#include <vector>

namespace
{

TEST(OHandleTableTest, HandsOutConsecutiveHandlesFromTheFirst)
{
    OHandleTable table(0x1234'0000);
    int a = 0, b = 0;
    EXPECT_EQ(table.Register(L"WebServerHandler", &a), 0x1234'0000u);
    EXPECT_EQ(table.Register(L"ResponseContainer", &b), 0x1234'0001u);
    EXPECT_EQ(table.GetPointer(0x1234'0000), &a);
    EXPECT_EQ(table.GetTypeName(0x1234'0001), L"ResponseContainer");
}

TEST(OHandleTableTest, ResolvesOnlyUnderTheExactTypeName)
{
    OHandleTable table(1);
    int object = 0;
    const uint64_t handle = table.Register(L"WebServerHandler", &object);
    EXPECT_EQ(table.GetPointerOfType(handle, L"WebServerHandler"), &object);
    EXPECT_EQ(table.GetPointerOfType(handle, L"webserverhandler"), nullptr);
    EXPECT_EQ(table.GetPointerOfType(handle, L"ResponseContainer"), nullptr);
    EXPECT_EQ(table.GetPointerOfType(handle + 1, L"WebServerHandler"), nullptr);
    EXPECT_EQ(table.GetTypeName(handle + 1), L"");
}

TEST(OHandleTableTest, UnregisteringTwiceSucceedsOnceAndLeavesNothing)
{
    OHandleTable table(1);
    int object = 0;
    const uint64_t handle = table.Register(L"ResponseContainer", &object);
    EXPECT_TRUE(table.Unregister(handle));
    EXPECT_FALSE(table.Unregister(handle));
    EXPECT_EQ(table.GetPointer(handle), nullptr);
    EXPECT_EQ(object, 0);
}

TEST(OHandleTableTest, TheProcessTableStartsAtTheTickCountShifted)
{
    OHandleTable* table = OHandleTable::Instance();
    EXPECT_EQ(table, OHandleTable::Instance());
    EXPECT_EQ(table->GetFirstHandle() & 0xFFFF, 0u);
    EXPECT_NE(table->GetFirstHandle(), 0u);
}

TEST(OHandleTableTest, ThreadsRegisteringAtOnceGetDistinctHandles)
{
    OHandleTable table(100);
    constexpr int PerThread = 500;
    std::vector<std::vector<uint64_t>> handles(4);
    std::vector<std::thread> threads;
    threads.reserve(handles.size());
    for (auto& mine : handles)
        threads.emplace_back([&table, &mine] {
            for (int i = 0; i < PerThread; ++i)
            {
                mine.push_back(table.Register(L"WebServerHandler", &mine));
                if (i % 2 == 0)
                    table.Unregister(mine.back());
            }
        });
    for (auto& thread : threads)
        thread.join();
    std::vector<uint64_t> all;
    for (const auto& mine : handles)
        all.insert(all.end(), mine.begin(), mine.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(all.front(), 100u);
    EXPECT_EQ(all.back(), 100u + 4 * PerThread - 1);
}

} // namespace
