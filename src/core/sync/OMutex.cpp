#include "core/sync/OMutex.h"

#include "core/diag/LastError.h"
#include "core/strings/SddlSecurityAttributes.h"

namespace
{
// Generic-all for Everyone, inherited by objects and containers.
constexpr char EveryoneMayUse[] = "D:(A;OICI;GA;;;WD)";
} // namespace

OMutex::OMutex(const OString& name, DWORD timeoutMs)
    : m_name(name)
    , m_timeoutMs(timeoutMs)
{
}

OMutex::OMutex(const OMutex& other)
    : OSynchronizer()
    , m_name(other.m_name)
    , m_timeoutMs(other.m_timeoutMs)
{
}

HANDLE OMutex::OpenOnce()
{
    OScopedLock lock(m_openLock);
    if (!m_handle)
    {
        // Opening an existing mutex reports ERROR_ALREADY_EXISTS, which is not the caller's.
        const LastErrorPreserver keep;
        SddlSecurityAttributes security(EveryoneMayUse);
        security.Build();
        // An existing mutex of that name is opened instead, whatever its creator.
        m_handle.reset(::CreateMutexW(security.get(), FALSE, m_name.GetWideText()));
    }
    return m_handle.get();
}

LockResult OMutex::Lock()
{
    const HANDLE handle = OpenOnce();
    if (handle == nullptr)
        return LockResult::Acquired;
    return static_cast<LockResult>(::WaitForSingleObject(handle, m_timeoutMs));
}

void OMutex::Unlock()
{
    HANDLE handle = nullptr;
    {
        OScopedLock lock(m_openLock);
        handle = m_handle.get();
    }
    if (handle != nullptr)
    {
        const LastErrorPreserver keep;
        ::ReleaseMutex(handle);
    }
}
