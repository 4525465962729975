// The connection's lock: writes and reads take it with Lock, status polls only try it and skip
// the poll while anyone holds it or waits for it, so a poll never delays print data.
#pragma once

#include "core/sync/OCriticalSection.h"
#include "core/sync/OSynchronizer.h"

#include <atomic>

class OSemaphore final : public OSynchronizer
{
public:
    // Announces the caller before it waits, so that TryLock gives way to it. Recursive: every
    // Lock needs its Unlock.
    LockResult Lock() override;
    void Unlock() override;

    // True when the lock was free and nobody had announced a Lock; never waits, not even while
    // one holder hands over to the next.
    bool TryLock() noexcept;

private:
    OCriticalSection m_holder;
    std::atomic<int> m_claims{0}; // Lock and TryLock calls not yet matched by Unlock
};
