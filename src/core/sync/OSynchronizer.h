// The lock classes share one face, Lock and Unlock, so that code can take whichever lock guards
// a structure without knowing its kind; OScopedLock and OSyncLock are the guards that hold one
// for a scope.
#pragma once

#include <windows.h>

#include <type_traits>
#include <utility>

// The outcome of taking a lock: the values are those of WaitForSingleObject, since a named
// mutex reports exactly that. Process-local locks always report Acquired.
enum class LockResult : DWORD
{
    Acquired = WAIT_OBJECT_0,
    Abandoned = WAIT_ABANDONED, // owned, but the previous owner ended without releasing it
    TimedOut = WAIT_TIMEOUT,
    Failed = WAIT_FAILED,
};

class OSynchronizer
{
public:
    OSynchronizer() noexcept = default;
    OSynchronizer(const OSynchronizer&) = delete;
    OSynchronizer& operator=(const OSynchronizer&) = delete;
    virtual ~OSynchronizer() = default;

    virtual LockResult Lock() = 0;
    virtual void Unlock() = 0;
};

// Asks for the lock without waiting (see OScopedLock).
struct TryToLockTag
{
};
inline constexpr TryToLockTag TryToLock{};

// Holds any lock with Lock and Unlock for a scope. Whatever Lock reports, the guard counts the
// lock as held and the guarded work runs: a named mutex that timed out after its wait lets the
// work go on unguarded rather than stop a print job for good, and the release that follows
// fails without effect. Callers that care read GetResult.
template <typename Lockable>
class OScopedLock
{
public:
    explicit OScopedLock(Lockable& lock)
        : m_lock(&lock)
    {
        if constexpr (std::is_void_v<decltype(lock.Lock())>)
            lock.Lock();
        else
            m_result = static_cast<LockResult>(lock.Lock());
        m_held = true;
    }
    // Takes the lock only when that needs no wait; IsHeld tells whether it did.
    OScopedLock(Lockable& lock, TryToLockTag)
        : m_lock(&lock)
        , m_held(lock.TryLock())
    {
        m_result = m_held ? LockResult::Acquired : LockResult::TimedOut;
    }
    OScopedLock(OScopedLock&& other) noexcept
        : m_lock(other.m_lock)
        , m_held(std::exchange(other.m_held, false))
        , m_result(other.m_result)
    {
    }
    OScopedLock(const OScopedLock&) = delete;
    OScopedLock& operator=(const OScopedLock&) = delete;
    OScopedLock& operator=(OScopedLock&&) = delete;
    ~OScopedLock()
    {
        if (m_held)
            m_lock->Unlock();
    }

    bool IsHeld() const noexcept { return m_held; }
    explicit operator bool() const noexcept { return m_held; }
    LockResult GetResult() const noexcept { return m_result; }

    // Releases the lock before the end of the scope; the destructor then leaves it alone.
    void Unlock()
    {
        if (std::exchange(m_held, false))
            m_lock->Unlock();
    }

private:
    Lockable* m_lock;
    bool m_held = false;
    LockResult m_result = LockResult::Acquired;
};

// The guard over any of the lock classes through their common face.
class OSyncLock : public OScopedLock<OSynchronizer>
{
public:
    using OScopedLock<OSynchronizer>::OScopedLock;
    explicit OSyncLock(OSynchronizer* sync)
        : OScopedLock<OSynchronizer>(*sync)
    {
    }
};
