// The per-port status monitor and its thread: what the port's jobs tell it (active jobs,
// whether a status request may go out now), the printer's current status, the interactive query
// pass, and the thread's own start-up and stop. The thread polls the printer through the
// driver's status module and publishes what it learns through the port.
#pragma once

#include "core/base/UniqueHandle.h"
#include "core/sync/OCriticalSection.h"
#include "status/PrinterStatus.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <utility>

class PortContext;

// The thread procedure; its argument is the StatusMonitor.
DWORD WINAPI StatusMonitorThread(void* statusMonitor);

class StatusMonitor
{
public:
    static constexpr DWORD InitializationTimeoutMs = 60000;
    static constexpr int32_t DefaultTimeoutMs = 30000;

    StatusMonitor();
    ~StatusMonitor();
    StatusMonitor(const StatusMonitor&) = delete;
    StatusMonitor& operator=(const StatusMonitor&) = delete;

    void SetPort(PortContext* port) noexcept { m_port = port; }
    PortContext& GetPort() const noexcept { return *m_port; }

    // --- The thread ---------------------------------------------------------------------------

    // Starts the thread with the running flag set; false (flag cleared) when it cannot start.
    bool Start();
    // Clears the running flag, wakes the thread and waits for its end in 100 ms steps.
    void Stop();
    bool IsRunning() const noexcept { return m_running; }
    bool HasThread() const noexcept { return static_cast<bool>(m_thread); }

    // True once the status module's set-up has finished; false at once when the thread never
    // started or has ended, otherwise after 60 s.
    bool WaitForMonitorInterfaceInitialization();

    // --- What jobs tell the monitor ----------------------------------------------------------

    // A counted job: one more active, and no status request while its data flow.
    void CountJobStart() noexcept;
    // Never below 0; the job-active word drops with the last job.
    void CountJobEnd() noexcept;
    int32_t GetActiveJobCount() const noexcept { return m_activeJobCount; }
    bool IsJobActive() const noexcept { return m_jobActive != 0; }

    void SetStatusRequestAllowed(bool allowed) noexcept { m_statusRequestAllowed = allowed; }
    bool IsStatusRequestAllowed() const noexcept { return m_statusRequestAllowed; }

    // A failed document start asks the next poll for a status reset.
    void SetResetPending(bool pending);
    bool TakeResetPending();

    // Print data went out at a page end.
    void StampLastOutput();
    uint64_t GetLastOutputTime() const noexcept { return m_lastOutput; }

    // --- Status --------------------------------------------------------------------------------

    // The current status while the printer's bidirectional attribute is on, else "not
    // monitoring".
    PrinterStatus GetPrinterStatus() const;
    // The current status becomes "no response" and is published (the published event is not
    // set).
    void SetNoResponse();

    // The running query's overrides when above 0, else the printer's settings, else 30000.
    int32_t GetSendTimeout();
    int32_t GetResponseTimeout();
    void SetTimeoutOverrides(int32_t sendMs, int32_t responseMs) noexcept;

    // --- The interactive query pass ------------------------------------------------------------

    void SetQueryAdded(bool added) noexcept { m_queryAdded = added; }
    bool IsQueryAdded() const noexcept { return m_queryAdded; }
    // Starts a pass when none runs and no response is stored; true when it started.
    bool StartQueryPass();
    bool IsQueryPassRunning() const;
    void AdvanceQuery();
    void ClearQueryProperties();

private:
    friend DWORD WINAPI StatusMonitorThread(void* statusMonitor);

    // The thread's body inside its exception frame.
    void Run();
    // The thread's last touch of the monitor.
    void ReportStopped() noexcept;
    void WaitUntilStopped();
    int32_t ReadTimeout(int32_t override, const char* setting);

    PortContext* m_port = nullptr;

    std::atomic<bool> m_running{false};
    UniqueKernelHandle m_thread;
    HMODULE m_moduleReference = nullptr; // handed from Start to the thread it starts
    // Set by the thread when its set-up has finished, whether or not it succeeded.
    UniqueKernelHandle m_initialized;
    // Set while no thread runs: before the start and from the thread's end.
    UniqueKernelHandle m_stopped;
    // Made by the thread; kept until the monitor goes, so that a stop may set it at any time.
    std::atomic<HANDLE> m_wakeEvent{nullptr};
    UniqueKernelHandle m_wakeEventOwner;

    std::atomic<int32_t> m_activeJobCount{0};
    std::atomic<uint32_t> m_jobActive{0};
    std::atomic<bool> m_statusRequestAllowed{true};
    std::atomic<uint64_t> m_lastOutput{0};

    OCriticalSection m_resetLock;
    bool m_resetPending = false;

    mutable OCriticalSection m_statusLock; // guards the current status
    PrinterStatus m_currentStatus{1};
    std::atomic<bool> m_bidirectional{true};

    std::atomic<int32_t> m_sendTimeoutOverride{0};
    std::atomic<int32_t> m_responseTimeoutOverride{0};

    mutable OCriticalSection m_queryLock; // guards the query-pass fields below
    std::atomic<bool> m_queryAdded{false};
    bool m_queryPassRunning = false;
    int32_t m_currentQuery = -1;
    int32_t m_queryCount = 0;
    int32_t m_queryState = -1;
    uint32_t m_responsesStored = 0;
    uint32_t m_bytesRead = 0;
    uint32_t m_bytesWritten = 0;
};
