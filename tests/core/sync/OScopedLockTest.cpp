#include "core/sync/OCriticalSection.h"
#include "core/sync/OSemaphore.h"
#include "core/sync/OSynchronizer.h"

#include <gmock/gmock.h>

#include <utility>
#include <vector>

namespace
{

// Records the calls a guard makes.
class RecordingLock final : public OSynchronizer
{
public:
    explicit RecordingLock(LockResult result = LockResult::Acquired)
        : m_result(result)
    {
    }
    LockResult Lock() override
    {
        calls.push_back("Lock");
        return m_result;
    }
    void Unlock() override { calls.push_back("Unlock"); }

    std::vector<std::string> calls;

private:
    LockResult m_result;
};

using ::testing::ElementsAre;

TEST(OSyncLockTest, AnEarlyUnlockIsNotRepeatedByTheDestructor)
{
    RecordingLock lock;
    {
        OSyncLock guard(&lock);
        EXPECT_TRUE(guard.IsHeld());
        guard.Unlock();
        EXPECT_FALSE(guard.IsHeld());
        guard.Unlock();
    }
    EXPECT_THAT(lock.calls, ElementsAre("Lock", "Unlock"));
}

TEST(OSyncLockTest, ATimedOutLockStillRunsTheGuardedWorkAndReleasesAfterIt)
{
    RecordingLock lock(LockResult::TimedOut);
    {
        OSyncLock guard(lock);
        EXPECT_TRUE(guard.IsHeld());
        EXPECT_EQ(guard.GetResult(), LockResult::TimedOut);
    }
    EXPECT_THAT(lock.calls, ElementsAre("Lock", "Unlock"));
}

TEST(OSyncLockTest, AMovedGuardReleasesOnce)
{
    RecordingLock lock;
    {
        OScopedLock<RecordingLock> first(lock);
        OScopedLock<RecordingLock> second(std::move(first));
        EXPECT_TRUE(second.IsHeld());
    }
    EXPECT_THAT(lock.calls, ElementsAre("Lock", "Unlock"));
}

TEST(OScopedLockTest, ATryGuardHoldsOnlyWhatItGot)
{
    OSemaphore semaphore;
    {
        OScopedLock first(semaphore, TryToLock);
        ASSERT_TRUE(first);
        OScopedLock second(semaphore, TryToLock);
        EXPECT_FALSE(second);
    }
    EXPECT_TRUE(semaphore.TryLock()) << "the failed try released nothing it did not hold";
    semaphore.Unlock();
}

TEST(OCriticalSectionTest, IsRecursiveForItsOwner)
{
    OCriticalSection section;
    OScopedLock outer(section);
    OScopedLock inner(section);
    EXPECT_TRUE(section.TryLock());
    section.Unlock();
}

} // namespace
