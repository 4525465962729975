// The status monitor's thread: it waits for the driver's package, sets the status module up for
// the port, and then turns until the port stops it. Each turn reads the monitoring settings,
// decides from the mode and the printer's state whether to ask the printer, waits as the state
// asks, and runs one poll.
#include "status/StatusMonitor.h"

#include "core/base/Clock.h"
#include "core/log/OEventLog.h"
#include "core/registry/PrinterRegistry.h"
#include "core/spooler/PrinterInfo.h"
#include "core/sync/OSynchronizer.h"
#include "portmon/PortContext.h"
#include "portmon/VuzOvuExceptionHandler.h"
#include "portmon/connection/Connection.h"
#include "status/StatusCode.h"

#include <algorithm>

namespace
{

constexpr uint64_t DriverPackageWaitMs = 30000;
constexpr DWORD DriverPackageRetryMs = 250;
// A printer that cannot be opened is tried again for this long before the monitor gives up.
constexpr uint64_t PrinterOpenWaitMs = 30000;
constexpr DWORD InitializationRetryMs = 100;
constexpr DWORD IdleWaitMs = 100;
constexpr DWORD BidirectionalOffWaitMs = 200;
constexpr const char* KnownBidirectionalPath = "DATA:Monitor/Ports/[PORT]/Known Bidirectional";

// The kinds of port whose printer can answer a status request.
constexpr ConnectionType WatchableConnectionTypes[] = {
    ConnectionType::COM, ConnectionType::Parallel, ConnectionType::USB,
    ConnectionType::TCP, ConnectionType::CNUS,     ConnectionType::CIDC,
};

bool IsWatchable(const Connection* connection) noexcept
{
    if (connection == nullptr)
        return false;
    return std::find(std::begin(WatchableConnectionTypes), std::end(WatchableConnectionTypes),
                     connection->GetType()) != std::end(WatchableConnectionTypes);
}

// Leaving a mode that reports more than the next one would leaves the status the printer last
// reported standing; the monitor starts the new mode from ready.
bool LeavingResetsToReady(MonitoringMode from, MonitoringMode to) noexcept
{
    switch (from)
    {
    case MonitoringMode::WhenNeeded:
        return to == MonitoringMode::RemindersOnly || to == MonitoringMode::DuringJobs;
    case MonitoringMode::Always:
        return to != MonitoringMode::Always;
    case MonitoringMode::DuringJobs:
        return to == MonitoringMode::RemindersOnly;
    case MonitoringMode::RemindersOnly:
        break;
    }
    return false;
}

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
    , m_wakeEventOwner(MakeManualEvent(false))
    , m_receiveBuffer(1024)
{
    m_wakeEvent = m_wakeEventOwner.get();
}

StatusMonitor::~StatusMonitor()
{
    ClearQueryProperties();
}

OString StatusMonitor::GetPrinterName() const
{
    return m_port->GetPrinterName();
}

bool StatusMonitor::Start()
{
    ::ResetEvent(m_stopped.get());
    ::ResetEvent(m_wakeEventOwner.get());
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
        // The thread's own handle is set as it ends; the 100 ms only bound each look.
        ::WaitForSingleObject(m_thread.get(), 100);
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
    if (result != WAIT_OBJECT_0 + 1)
        LOG_WARNING(GetPort().GetLog(), "WaitForSingleObject failed with 0x%08X",
                    static_cast<unsigned>(result));
    return false;
}

MonitorInitResult StatusMonitor::InitializeMonitorInterface()
{
    return m_port->GetMonitorInterface().Initialize(GetPrinterName(), m_port->GetPortName(),
                                                    m_port->GetConnection());
}

bool StatusMonitor::WaitForDriverPackage()
{
    // A V3 dispatcher's printer learns its package folder a little after the port opens; a
    // printer of another driver never gets one and is watched at once.
    const OString printerName = GetPrinterName();
    const uint64_t start = Clock::Ticks();
    int dispatcher = -1;
    while (m_running && !HasDriverPackage(printerName))
    {
        if (dispatcher == -1)
            dispatcher = IsV3DispatcherDriver(printerName);
        if (dispatcher == 0)
            return true;
        if (Clock::Ticks() - start > DriverPackageWaitMs)
            return false;
        PauseUnlessStopping(DriverPackageRetryMs);
    }
    return true;
}

void StatusMonitor::ThreadProc()
{
    VuzOvuExceptionHandler frame("StatusMonitor::ThreadProc");
    frame.AttachPort(*m_port);
    RunInExceptionFrame(frame, 0, [&] {
        m_port->InitializeConnection();
        // Without its wake event the monitor could not be stopped in the middle of a wait.
        if (m_wakeEvent == nullptr)
            m_running = false;
        TurnState state;
        while (m_running)
        {
            if (state.initialized)
            {
                RunTurn(state);
                continue;
            }
            switch (RunInitializationStep(state, Clock::Ticks()))
            {
            case InitOutcome::PrinterNotOpened:
                LOG_ERROR(m_port->GetLog(),
                          "Couldn't open printer. Now shutting down StatusMonitor");
                break;
            case InitOutcome::PortCannotAnswer:
                LOG_DETAIL(m_port->GetLog(), "Printer port doesn't support bidirectional "
                                             "communication. Now shutting down StatusMonitor");
                break;
            case InitOutcome::Initialized:
            case InitOutcome::TryAgain:
                break;
            }
            if (m_running)
                PauseUnlessStopping(InitializationRetryMs);
        }
        RunStopSteps();
        return 0;
    });
}

void StatusMonitor::RunTurn(TurnState& state)
{
    const uint64_t now = Clock::Ticks();
    PortContext& port = *m_port;
    const OString printerName = GetPrinterName();
    port.RefreshDriverSettings(false);
    const bool changed = CheckSettingsChanged();
    const MonitoringMode mode = GetMonitoringMode();
    m_odometerCache.Refresh(printerName, false);
    const bool bidirectional = PrinterInfo::IsBidiEnabled(printerName);
    m_bidirectional = bidirectional;

    if ((!bidirectional && state.previousBidirectional) ||
        LeavingResetsToReady(state.previousMode, mode))
    {
        SetReady();
        m_statusParsed = false;
    }
    state.previousBidirectional = bidirectional;
    state.previousMode = mode;
    if (!bidirectional)
    {
        PauseUnlessStopping(BidirectionalOffWaitMs);
        return;
    }

    const bool monitoringOn =
        mode != MonitoringMode::RemindersOnly || m_cleaning.remindersEnabled.value;
    TurnView view{now, monitoringOn, IsQueryPassRunning(), GetPrinterStatus().IsReady(), false, 0};
    {
        // Only what is due counts as pending: a repeating request waits for its time.
        OScopedLock lock(m_queries.GetLock());
        view.pending = m_queries.HasDuePending(now);
        view.nextDue = m_queries.NextDueTime();
    }
    const bool poll = DecidePoll(state, mode, changed, view);

    if (!view.pass && view.ready && !poll && !view.pending)
    {
        PauseUnlessStopping(IdleWaitMs);
        return;
    }
    if (poll && view.ready && TakeResetPending())
        SetNoResponse();
    WaitBeforePoll(view);
    if (!m_running)
        return;
    RunPoll(poll, view);
}

void StatusMonitor::RunPoll(bool poll, const TurnView& view)
{
    bool cycled = true;
    if ((m_port->GetMonitorInterface().GetCapabilities() &
         StatusModuleCapability::SeparateStatusConnection) != 0)
    {
        if (view.pass || view.pending)
            cycled = RunPollCycle(view.monitoringOn, false);
        else if (poll)
            PollPortStatus(false);
    }
    else
        cycled = RunPollCycle(view.monitoringOn, poll);
    // A pass or a queue goes on without a wait only while its cycles run: one that the print
    // path keeps off the connection, or whose document is refused, would spin until then.
    if (!cycled && (view.pass || view.pending))
        PauseUnlessStopping(IdleWaitMs);
}

StatusMonitor::InitOutcome StatusMonitor::RunInitializationStep(TurnState& state, uint64_t now)
{
    InitOutcome outcome = InitOutcome::TryAgain;
    if (InitializeMonitorInterface() == MonitorInitResult::PrinterNotOpened)
    {
        if (!state.openFailing)
        {
            state.openFailing = true;
            state.firstOpenFailure = now;
        }
        else if (now - state.firstOpenFailure > PrinterOpenWaitMs)
            outcome = InitOutcome::PrinterNotOpened;
    }
    else
    {
        m_port->RefreshDriverSettings(true);
        outcome = InitOutcome::PortCannotAnswer;
        if (IsWatchable(m_port->GetMonitorInterface().GetConnection()))
        {
            m_odometerCache.Refresh(GetPrinterName(), true);
            m_port->CreateStatusConnection();
            SetReady();
            state.initialized = true;
            state.openFailing = false;
            outcome = InitOutcome::Initialized;
        }
    }
    if (outcome == InitOutcome::PrinterNotOpened || outcome == InitOutcome::PortCannotAnswer)
        m_running = false;
    // While the printer cannot be opened the event stays unset, and waiters keep waiting.
    if (outcome != InitOutcome::TryAgain || !m_running)
        ::SetEvent(m_initialized.get());
    return outcome;
}

bool StatusMonitor::DecidePoll(TurnState& state, MonitoringMode mode, bool changed,
                               const TurnView& view)
{
    if (!view.monitoringOn)
        return false;
    // A status that no client has read yet was not read recently, also during the first ten
    // seconds after the machine started, when the tick counter itself is below ten seconds.
    const uint64_t clientRead = m_lastClientStatusRead;
    const bool recent = clientRead != 0 && view.now - clientRead < ClientReadWindowMs;
    bool poll = false;
    switch (mode)
    {
    case MonitoringMode::WhenNeeded:
        poll = !view.ready || IsResetPending() || IsJobActive() || recent;
        break;
    case MonitoringMode::Always:
        poll = true;
        break;
    case MonitoringMode::DuringJobs:
        poll = IsJobActive();
        // Between jobs nothing asks the printer, so what it last reported would stand for good.
        if (!poll && !view.ready)
            SetReady();
        break;
    case MonitoringMode::RemindersOnly:
        poll = changed || view.now - state.lastReminderPoll >= ReminderPollIntervalMs;
        if (poll)
            state.lastReminderPoll = view.now;
        break;
    }
    if (poll && !m_port->GetMonitorInterface().SupportsConnectionType())
    {
        SetCommunicationError();
        return false;
    }
    return poll;
}

void StatusMonitor::WaitBeforePoll(const TurnView& view)
{
    const auto interval = static_cast<DWORD>(std::max(GetPollingInterval(), 0));
    if (GetPrinterStatus().IsNoResponse())
    {
        PauseUnlessStopping(interval);
        m_responseTimeoutInUse = NoResponseTimeoutMs;
        return;
    }
    if (!IsQueryPassRunning() && !view.pending)
    {
        // A queued request that becomes due ends the wait, as status wanted would.
        DWORD wait = interval;
        if (view.nextDue != 0)
            wait = static_cast<DWORD>(
                std::min<uint64_t>(wait, view.nextDue > view.now ? view.nextDue - view.now : 0));
        WaitForStatusWork(wait);
    }
    m_responseTimeoutInUse = static_cast<uint32_t>(std::max(GetResponseTimeout(), 0));
}

void StatusMonitor::WaitForStatusWork(DWORD milliseconds)
{
    if (m_stopRequested)
        return;
    const StatusEvents& events = m_port->GetStatusEvents();
    const HANDLE handles[] = {m_wakeEvent, events.StatusWanted(), events.QueryWork()};
    const DWORD result = Clock::Wait(3, handles, milliseconds);
    ::ResetEvent(events.QueryWork());
    if (result == WAIT_TIMEOUT || result == WAIT_OBJECT_0 + 1)
        ::ResetEvent(events.StatusWanted());
}

bool StatusMonitor::PauseUnlessStopping(DWORD milliseconds)
{
    if (m_stopRequested)
        return false;
    Clock::Wait(m_wakeEvent, milliseconds);
    return !m_stopRequested;
}

void StatusMonitor::RunStopSteps()
{
    if (!GetPrinterStatus().IsReady())
        SetReady();
    if (m_port->IsNetworkConnection())
    {
        m_port->GetConnection()->Close();
        if (Connection* status = m_port->GetStatusConnection())
            status->Close();
    }
    // The events stay for the monitor's life: other threads may be waiting on them or about
    // to set them. ReportStopped resets the initialisation.
    m_port->GetMonitorInterface().Uninitialize();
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
            if (!monitor.WaitForDriverPackage())
            {
                LOG_WARNING(monitor.GetPort().GetLog(),
                            "IsDriverPackageLocationInitialized timed out for printer: " +
                                monitor.GetPrinterName());
                return 0;
            }
            // A port closed while the thread waited has nothing left to watch.
            if (!monitor.IsRunning())
                return 0;
            LOG_DETAIL(monitor.GetPort().GetLog(),
                       "StatusMonitorThread started for printer: " + monitor.GetPrinterName());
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

bool StatusMonitor::IsResetPending() const
{
    OScopedLock lock(m_resetLock);
    return m_resetPending;
}

void StatusMonitor::StampLastOutput()
{
    m_lastOutput = Clock::Ticks();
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

bool StatusMonitor::HasTimedOut(uint64_t since, int32_t timeoutMs)
{
    return Clock::Ticks() - since > static_cast<uint64_t>(std::max(timeoutMs, 0));
}

void StatusMonitor::SetTimeoutOverrides(int32_t sendMs, int32_t responseMs) noexcept
{
    m_sendTimeoutOverride = sendMs;
    m_responseTimeoutOverride = responseMs;
}

int32_t StatusMonitor::GetPollingInterval()
{
    DriverSettingsCore& settings = m_port->GetDriverSettings().GetCore();
    if (m_jobActive == 1)
        return static_cast<int32_t>(settings.GetDword(OString(DriverSetting::ActivePollingInterval),
                                                      DefaultActivePollingIntervalMs));
    return static_cast<int32_t>(settings.GetDword(OString(DriverSetting::IdlePollingInterval),
                                                  DefaultIdlePollingIntervalMs));
}

MonitoringMode StatusMonitor::GetMonitoringMode()
{
    return static_cast<MonitoringMode>(m_port->GetDriverSettings().GetStatusMonitoringMode());
}

bool StatusMonitor::IsKnownBidirectional()
{
    {
        OScopedLock lock(m_knownBidiLock);
        if (m_knownBidirectionalLoaded)
            return m_knownBidirectional;
    }
    // Read without the lock: the registry takes the printer settings' machine-wide mutex.
    PrinterRegistry registry(GetPrinterName());
    BYTE value = 0;
    const bool known =
        registry.QueryValue(OString(KnownBidirectionalPath), &value, 1) == 1 && value != 0;
    OScopedLock lock(m_knownBidiLock);
    if (!m_knownBidirectionalLoaded)
    {
        m_knownBidirectional = m_knownBidirectional || known;
        m_knownBidirectionalLoaded = true;
    }
    return m_knownBidirectional;
}

void StatusMonitor::SetKnownBidirectional()
{
    {
        OScopedLock lock(m_knownBidiLock);
        m_knownBidirectional = true;
    }
    PrinterRegistry registry(GetPrinterName());
    const BYTE value = 1;
    registry.SetValue(OString(KnownBidirectionalPath), &value, 1, REG_BINARY);
}
