// A process-local recursive lock: the thread that holds it may take it again.
#pragma once

#include "core/sync/OSynchronizer.h"

#include <windows.h>

class OCriticalSection final : public OSynchronizer
{
public:
    OCriticalSection() noexcept { ::InitializeCriticalSection(&m_section); }
    ~OCriticalSection() override { ::DeleteCriticalSection(&m_section); }

    LockResult Lock() override
    {
        ::EnterCriticalSection(&m_section);
        return LockResult::Acquired;
    }
    void Unlock() override { ::LeaveCriticalSection(&m_section); }

    // Takes the section only when no other thread holds it.
    bool TryLock() noexcept { return ::TryEnterCriticalSection(&m_section) != FALSE; }

private:
    CRITICAL_SECTION m_section;
};
