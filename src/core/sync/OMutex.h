// A named mutex shared by every thread and process of the machine that uses the name, such as
// "Global\Tarnvik:PrinterRegistry" around the printer registry. It is made on the first Lock,
// with an access list that lets every account open it: the spooler, the driver's user-mode
// parts and services run under different accounts and must all meet on the one lock.
#pragma once

#include "core/base/UniqueHandle.h"
#include "core/strings/OString.h"
#include "core/sync/OCriticalSection.h"
#include "core/sync/OSynchronizer.h"

#include <windows.h>

class OMutex final : public OSynchronizer
{
public:
    OMutex(const OString& name, DWORD timeoutMs);
    // A copy names the same mutex and opens its own handle on its first Lock.
    OMutex(const OMutex& other);
    OMutex& operator=(const OMutex&) = delete;

    // Waits up to the time-out. Acquired or Abandoned mean the caller owns the mutex; TimedOut
    // and Failed that it does not. When the mutex cannot be made, Acquired without a wait, and
    // the guarded work runs unguarded (it is tried again on the next Lock).
    LockResult Lock() override;
    // Releases the mutex; a release without ownership fails quietly and keeps the last error.
    void Unlock() override;

    const OString& GetName() const noexcept { return m_name; }
    DWORD GetTimeout() const noexcept { return m_timeoutMs; }

private:
    HANDLE OpenOnce();

    const OString m_name;
    const DWORD m_timeoutMs;
    OCriticalSection m_openLock; // two first Locks at once make one handle
    UniqueKernelHandle m_handle;
};
