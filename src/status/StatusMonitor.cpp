#include "status/StatusMonitor.h"

#include "core/base/Clock.h"
#include "core/log/OEventLog.h"
#include "core/sync/OSynchronizer.h"
#include "portmon/PortContext.h"
#include "portmon/VuzOvuExceptionHandler.h"
#include "status/StatusCode.h"

namespace
{

HANDLE MakeManualEvent(bool signalled) noexcept
{
    return ::CreateEventW(nullptr, TRUE, signalled ? TRUE : FALSE, nullptr);
}

// A reference to the module that holds this code: a FreeLibrary while the thread still runs
// must not unmap the code under it.
HMODULE ReferenceOwnModule() noexcept
{
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                         reinterpret_cast<LPCWSTR>(&StatusMonitorThread), &module);
    return module;
}

} // namespace

StatusMonitor::StatusMonitor()
    : m_initialized(MakeManualEvent(false))
    , m_stopped(MakeManualEvent(true))
{
}

StatusMonitor::~StatusMonitor()
{
    ClearQueryProperties();
}

bool StatusMonitor::Start()
{
    ::ResetEvent(m_stopped.get());
    m_stopRequested = false;
    m_running = true;
    UniqueModule module(ReferenceOwnModule());
    HANDLE thread = ::CreateThread(nullptr, 0, &StatusMonitorThread, this, 0, nullptr);
    if (thread == nullptr)
    {
        m_running = false;
        ::SetEvent(m_stopped.get());
        return false;
    }
    // The thread gives the reference back as it ends.
    m_moduleReference = module.release();
    m_thread.reset(thread);
    return true;
}

void StatusMonitor::Stop()
{
    // Cleared before the wake-up, so that the woken thread sees it.
    m_stopRequested = true;
    m_running = false;
    if (HANDLE wake = m_wakeEvent)
        ::SetEvent(wake);
    WaitUntilStopped();
}

void StatusMonitor::WaitUntilStopped()
{
    while (m_thread)
    {
        DWORD code = 0;
        if (!::GetExitCodeThread(m_thread.get(), &code) || code != STILL_ACTIVE)
            break;
        Clock::Sleep(100);
    }
    m_thread.reset();
}

bool StatusMonitor::WaitForMonitorInterfaceInitialization()
{
    // The stopped event stands for a thread that never started or has ended: nothing would
    // ever signal the initialisation, and every job would wait the full time-out for it.
    const HANDLE events[] = {m_initialized.get(), m_stopped.get()};
    const DWORD result = ::WaitForMultipleObjects(2, events, FALSE, InitializationTimeoutMs);
    if (result == WAIT_OBJECT_0)
        return true;
    if (result == WAIT_FAILED)
        LOG_WARNING(GetPort().GetLog(), "WaitForSingleObject failed with 0x%08X", ::GetLastError());
    return false;
}

void StatusMonitor::ThreadProc()
{
    HANDLE wake = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_wakeEventOwner.reset(wake);
    m_wakeEvent = wake;
    m_port->InitializeConnection();
    ::SetEvent(m_initialized.get());
    while (m_running)
        ::WaitForSingleObject(wake, INFINITE);
}

void StatusMonitor::ReportStopped() noexcept
{
    m_running = false;
    ::ResetEvent(m_initialized.get());
    ::SetEvent(m_stopped.get());
}

DWORD WINAPI StatusMonitorThread(void* statusMonitor)
{
    auto& monitor = *static_cast<StatusMonitor*>(statusMonitor);
    const HMODULE module = std::exchange(monitor.m_moduleReference, nullptr);
    {
        VuzOvuExceptionHandler frame("StatusMonitorThread");
        frame.AttachPort(monitor.GetPort());
        RunInExceptionFrame(frame, 0, [&] {
            monitor.ThreadProc();
            return 0;
        });
    }
    // The monitor may go once the thread has ended; nothing of it is touched after this.
    monitor.ReportStopped();
    if (module != nullptr)
        ::FreeLibraryAndExitThread(module, 0);
    return 0;
}

void StatusMonitor::CountJobStart() noexcept
{
    ++m_activeJobCount;
    m_jobActive = 1;
    m_statusRequestAllowed = false;
}

void StatusMonitor::CountJobEnd() noexcept
{
    int32_t count = m_activeJobCount.load();
    while (!m_activeJobCount.compare_exchange_weak(count, count > 0 ? count - 1 : 0))
    {
    }
    if (count <= 1)
        m_jobActive = 0;
}

void StatusMonitor::SetResetPending(bool pending)
{
    OScopedLock lock(m_resetLock);
    m_resetPending = pending;
}

bool StatusMonitor::TakeResetPending()
{
    OScopedLock lock(m_resetLock);
    return std::exchange(m_resetPending, false);
}

void StatusMonitor::StampLastOutput()
{
    m_lastOutput = Clock::Ticks();
}

void StatusMonitor::GetPrinterStatus(PrinterStatus& out) const
{
    if (!m_bidirectional)
    {
        out.SetCode(StatusCode::NotMonitoring);
        return;
    }
    OScopedLock lock(m_statusLock);
    out = m_currentStatus;
}

PrinterStatus StatusMonitor::GetPrinterStatus() const
{
    PrinterStatus status(StatusCode::NotMonitoring);
    GetPrinterStatus(status);
    return status;
}

void StatusMonitor::SetNoResponse()
{
    PrinterStatus published(StatusCode::NoResponse);
    {
        OScopedLock lock(m_statusLock);
        m_currentStatus.SetCode(StatusCode::NoResponse);
        published = m_currentStatus;
    }
    m_port->UpdateStatus(published);
}

int32_t StatusMonitor::ReadTimeout(int32_t override, const char* setting)
{
    if (override > 0)
        return override;
    return static_cast<int32_t>(
        m_port->GetDriverSettings().GetCore().GetDword(OString(setting), DefaultTimeoutMs));
}

int32_t StatusMonitor::GetSendTimeout()
{
    return ReadTimeout(m_sendTimeoutOverride, DriverSetting::SendTimeout);
}

int32_t StatusMonitor::GetResponseTimeout()
{
    return ReadTimeout(m_responseTimeoutOverride, DriverSetting::ResponseTimeout);
}

void StatusMonitor::SetTimeoutOverrides(int32_t sendMs, int32_t responseMs) noexcept
{
    m_sendTimeoutOverride = sendMs;
    m_responseTimeoutOverride = responseMs;
}
