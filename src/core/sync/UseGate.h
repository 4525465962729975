// Keeps a resource in place while other threads use it. Users pass the gate for each use; the
// owner closes it before it frees the resource: no new use gets through, and the close waits
// for the uses under way to end. A thread inside a use may pass again (a call that calls back
// and in again), since passing never waits; but the thread that closes must not be inside one.
#pragma once

#include <windows.h>

#include <cstdint>

class UseGate
{
public:
    UseGate() noexcept = default;
    UseGate(const UseGate&) = delete;
    UseGate& operator=(const UseGate&) = delete;

    // Lets uses through from now on.
    void Open() noexcept
    {
        ::AcquireSRWLockExclusive(&m_lock);
        m_open = true;
        ::ReleaseSRWLockExclusive(&m_lock);
    }

    // Turns new uses away and returns once the last one under way has ended.
    void Close() noexcept
    {
        ::AcquireSRWLockExclusive(&m_lock);
        m_open = false;
        while (m_users != 0)
            ::SleepConditionVariableSRW(&m_idle, &m_lock, INFINITE, 0);
        ::ReleaseSRWLockExclusive(&m_lock);
    }

    // One use for the life of the object; false when the gate was closed.
    class Pass
    {
    public:
        explicit Pass(UseGate& gate) noexcept
            : m_gate(gate.Enter() ? &gate : nullptr)
        {
        }
        ~Pass()
        {
            if (m_gate != nullptr)
                m_gate->Leave();
        }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

        explicit operator bool() const noexcept { return m_gate != nullptr; }

    private:
        UseGate* m_gate;
    };

private:
    bool Enter() noexcept
    {
        ::AcquireSRWLockExclusive(&m_lock);
        const bool open = m_open;
        m_users += open ? 1 : 0;
        ::ReleaseSRWLockExclusive(&m_lock);
        return open;
    }

    void Leave() noexcept
    {
        ::AcquireSRWLockExclusive(&m_lock);
        if (--m_users == 0)
            ::WakeAllConditionVariable(&m_idle);
        ::ReleaseSRWLockExclusive(&m_lock);
    }

    SRWLOCK m_lock = SRWLOCK_INIT;
    CONDITION_VARIABLE m_idle = CONDITION_VARIABLE_INIT;
    bool m_open = false;
    uint32_t m_users = 0;
};
