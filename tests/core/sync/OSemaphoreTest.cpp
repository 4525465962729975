#include "core/sync/OSemaphore.h"
#include "core/base/UniqueHandle.h"

#include <gmock/gmock.h>

#include <windows.h>

#include <functional>
#include <memory>
#include <thread>

namespace
{

// Long enough that only a hang reaches it.
constexpr DWORD HangLimitMs = 10000;

// Runs work on another thread and reports whether it finished while this thread still holds
// whatever it holds: a result that waits for this thread never comes back.
bool FinishesOnAnotherThread(const std::function<void()>& work)
{
    // Shared with the worker, which may outlive a failed wait.
    const auto done =
        std::make_shared<UniqueKernelHandle>(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::thread worker([&work, done] {
        work();
        ::SetEvent(done->get());
    });
    if (::WaitForSingleObject(done->get(), HangLimitMs) != WAIT_OBJECT_0)
    {
        worker.detach(); // a hung worker is left behind; the test has failed anyway
        return false;
    }
    // Joined, not detached: winpthreads may hand a detached thread's slot to the next thread
    // while it ends, and a later join then fails with "No such process".
    worker.join();
    return true;
}

TEST(OSemaphoreTest, TryLockFailsAtOnceWhileAnotherThreadHoldsIt)
{
    OSemaphore semaphore;
    semaphore.Lock();
    bool tried = true;
    EXPECT_TRUE(FinishesOnAnotherThread([&] { tried = semaphore.TryLock(); }));
    EXPECT_FALSE(tried);
    semaphore.Unlock();
    EXPECT_TRUE(FinishesOnAnotherThread([&] {
        tried = semaphore.TryLock();
        if (tried)
            semaphore.Unlock();
    }));
    EXPECT_TRUE(tried);
}

TEST(OSemaphoreTest, TryLockNeverWaitsWhileANestedHolderIsHalfwayOut)
{
    // A holder that locked twice and unlocked once still holds the lock; a try from another
    // thread must give up, not wait for the second unlock.
    OSemaphore semaphore;
    semaphore.Lock();
    semaphore.Lock();
    semaphore.Unlock();
    bool tried = true;
    EXPECT_TRUE(FinishesOnAnotherThread([&] { tried = semaphore.TryLock(); }));
    EXPECT_FALSE(tried);
    semaphore.Unlock();
}

TEST(OSemaphoreTest, TryLockAndUnlockRepeatOnOneThread)
{
    OSemaphore semaphore;
    EXPECT_TRUE(semaphore.TryLock());
    semaphore.Unlock();
    EXPECT_TRUE(semaphore.TryLock());
    EXPECT_FALSE(semaphore.TryLock()) << "a try is not recursive";
    semaphore.Unlock();
}

TEST(OSemaphoreTest, AWaitingLockTakesOverWhenTheHolderLeaves)
{
    OSemaphore semaphore;
    semaphore.Lock();
    const UniqueKernelHandle taken(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const UniqueKernelHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::jthread waiter([&] {
        OScopedLock lock(semaphore);
        ::SetEvent(taken.get());
        ::WaitForSingleObject(release.get(), HangLimitMs);
    });
    EXPECT_EQ(::WaitForSingleObject(taken.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    semaphore.Unlock();
    EXPECT_EQ(::WaitForSingleObject(taken.get(), HangLimitMs), WAIT_OBJECT_0);
    bool tried = true;
    EXPECT_TRUE(FinishesOnAnotherThread([&] { tried = semaphore.TryLock(); }));
    EXPECT_FALSE(tried);
    ::SetEvent(release.get());
    waiter.join();
    EXPECT_TRUE(semaphore.TryLock());
    semaphore.Unlock();
}

} // namespace
