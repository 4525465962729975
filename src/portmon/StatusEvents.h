// The three auto-reset events through which the write path and the "/request" element meet the
// status-monitor thread: status wanted, query work, and status published.
#pragma once

#include "core/base/UniqueHandle.h"

#include <windows.h>

class StatusEvents
{
public:
    StatusEvents()
        : m_statusWanted(MakeEvent())
        , m_queryWork(MakeEvent())
        , m_statusPublished(MakeEvent())
    {
    }

    void SignalStatusWanted() const noexcept { ::SetEvent(m_statusWanted.get()); }
    void SignalQueryWork() const noexcept { ::SetEvent(m_queryWork.get()); }
    void SignalStatusPublished() const noexcept { ::SetEvent(m_statusPublished.get()); }
    void ResetStatusPublished() const noexcept { ::ResetEvent(m_statusPublished.get()); }
    // True when a status was published within the time-out.
    bool WaitForStatusPublished(DWORD timeoutMs) const noexcept
    {
        return ::WaitForSingleObject(m_statusPublished.get(), timeoutMs) == WAIT_OBJECT_0;
    }

    // For the status-monitor thread's waits.
    HANDLE StatusWanted() const noexcept { return m_statusWanted.get(); }
    HANDLE QueryWork() const noexcept { return m_queryWork.get(); }

private:
    static HANDLE MakeEvent() noexcept { return ::CreateEventW(nullptr, FALSE, FALSE, nullptr); }

    UniqueKernelHandle m_statusWanted;
    UniqueKernelHandle m_queryWork;
    UniqueKernelHandle m_statusPublished;
};
