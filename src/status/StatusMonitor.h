// The per-port status monitor and its thread: what the port's jobs tell it (active jobs,
// whether a status request may go out now), the printer's current status, the interactive query
// pass, and the thread's own start-up and stop. The thread polls the printer through the
// driver's status module and publishes what it learns through the port.
#pragma once

#include "core/base/UniqueHandle.h"
#include "core/strings/ByteBuffer.h"
#include "core/strings/OString.h"
#include "core/sync/OCriticalSection.h"
#include "status/CleaningReminders.h"
#include "status/PrinterStatus.h"
#include "status/QueryProperties.h"
#include "status/QueryQueue.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class Connection;
class PortContext;
class StatusPath;

// What the status module's set-up gives: the printer cannot be opened yet, or the monitor may
// run (with or without a module).
enum class MonitorInitResult : int
{
    Initialized = 1,
    PrinterNotOpened = 2,
};

// "Status/Status Monitoring Mode": when the loop polls.
enum class MonitoringMode : uint32_t
{
    RemindersOnly = 0, // only for cleaning reminders, when they are enabled
    WhenNeeded = 1,    // not ready, reset pending, job active, or a client read recently
    Always = 2,
    DuringJobs = 3,
};

// The query pass's state: -1 while it runs normally; the others are final.
namespace QueryState
{
inline constexpr int32_t Running = -1;
inline constexpr int32_t Failed = 2;
inline constexpr int32_t Cancelled = 3;
} // namespace QueryState

// The thread procedure; its argument is the StatusMonitor.
DWORD WINAPI StatusMonitorThread(void* statusMonitor);

class StatusMonitor
{
public:
    static constexpr DWORD InitializationTimeoutMs = 60000;
    static constexpr int32_t DefaultTimeoutMs = 30000;
    static constexpr int32_t DefaultActivePollingIntervalMs = 1000;
    static constexpr int32_t DefaultIdlePollingIntervalMs = 5000;
    // While the printer does not answer, the next answer is awaited this long.
    static constexpr uint32_t NoResponseTimeoutMs = 2000;
    // A client that read the status this recently keeps mode 1 polling.
    static constexpr uint64_t ClientReadWindowMs = 10000;
    static constexpr uint64_t ReminderPollIntervalMs = 30000;
    static constexpr uint32_t ChunkSize = 4096;

    StatusMonitor();
    ~StatusMonitor();
    StatusMonitor(const StatusMonitor&) = delete;
    StatusMonitor& operator=(const StatusMonitor&) = delete;

    void SetPort(PortContext* port) noexcept { m_port = port; }
    PortContext& GetPort() const noexcept { return *m_port; }
    OString GetPrinterName() const;

    // --- The thread (StatusMonitor.cpp) ---------------------------------------------------------

    // Starts the thread with the running flag set; false (flag cleared) when it cannot start.
    bool Start();
    // Clears the running flag, wakes the thread and waits for its end in 100 ms steps. Every
    // wait of the thread and every read loop ends at once.
    void Stop();
    bool IsRunning() const noexcept { return m_running; }
    // Set by Stop until the next Start: every read loop of the monitor ends when it sees it.
    bool IsStopRequested() const noexcept { return m_stopRequested; }
    // The pause after a read that brought nothing, so that a printer that fails every read at
    // once is not asked again without a break; false, without the pause, once a stop is asked.
    bool PauseAfterEmptyRead();
    bool HasThread() const noexcept { return static_cast<bool>(m_thread); }

    // True once the status module's set-up has finished; false at once when the thread never
    // started or has ended, otherwise after 60 s.
    bool WaitForMonitorInterfaceInitialization();

    // The thread's loop, inside its own exception frame.
    void ThreadProc();
    MonitorInitResult InitializeMonitorInterface();

    // --- Settings (StatusMonitor.cpp) -----------------------------------------------------------

    // The running query's overrides when above 0, else the printer's settings, else 30000.
    int32_t GetSendTimeout();
    int32_t GetResponseTimeout();
    // Whether more than the time-out has passed since the tick; a negative one counts as 0.
    static bool HasTimedOut(uint64_t since, int32_t timeoutMs);
    void SetTimeoutOverrides(int32_t sendMs, int32_t responseMs) noexcept;
    // The active interval while a job is active, else the idle one.
    int32_t GetPollingInterval();
    MonitoringMode GetMonitoringMode();

    // "DATA:Monitor/Ports/[PORT]/Known Bidirectional": the printer here has once answered.
    bool IsKnownBidirectional();
    void SetKnownBidirectional();

    // --- What jobs tell the monitor ----------------------------------------------------------

    // A counted job: one more active, and no status request while its data flow.
    void CountJobStart() noexcept;
    // Never below 0; the job-active word drops with the last job.
    void CountJobEnd() noexcept;
    bool IsJobActive() const noexcept { return m_jobActive != 0; }

    void SetStatusRequestAllowed(bool allowed) noexcept { m_statusRequestAllowed = allowed; }
    bool IsStatusRequestAllowed() const noexcept { return m_statusRequestAllowed; }

    // A failed document start asks the next poll for a status reset.
    void SetResetPending(bool pending);
    bool TakeResetPending();
    bool IsResetPending() const;

    // Print data went out at a page end.
    void StampLastOutput();

    // --- What clients tell the monitor (StatusMonitorClients.cpp) ------------------------------

    // A client read the status ("/state", "/cleaning").
    void StampClientStatusRead() noexcept;
    uint64_t GetLastClientStatusRead() const noexcept { return m_lastClientStatusRead; }
    // What a client reads as the status: after the wait for the initialisation (whatever its
    // outcome), the read is stamped and the status copied as GetPrinterStatus gives it.
    PrinterStatus ReadStatusForClient();
    // "/cleaning" changed the cleaning settings; the next turn reloads them.
    void InvalidateCleaningSettings();
    // Takes the settings-changed flag; when it was set, reloads the cleaning settings.
    bool CheckSettingsChanged();
    const CleaningReminderSettings& GetCleaningSettings() const noexcept { return m_cleaning; }

    // Leaves the monitor as a poll that parsed this status would, with the printer's
    // bidirectional attribute as given; for tests of the status's readers without a printer.
    void UseParsedStatus(const PrinterStatus& status, bool bidirectional);

    // --- Status (StatusMonitorPoll.cpp) ---------------------------------------------------------

    // The current status while the printer's bidirectional attribute is on; otherwise out's
    // code list becomes "not monitoring" and its other fields stay.
    void GetPrinterStatus(PrinterStatus& out) const;
    PrinterStatus GetPrinterStatus() const;
    bool IsStatusParsed() const noexcept { return m_statusParsed; }

    // The current status becomes "no response" and is published (not signalled).
    void SetNoResponse();
    // Ready with the cleaning code; published and signalled every time.
    void SetReady();
    // Communication error with the cleaning code; published and signalled only when changed.
    void SetCommunicationError();

    // One poll over the port's main connection, inside a port document; false when the print
    // path held the connection or the document could not be started, so nothing was run.
    bool RunPollCycle(bool monitoringOn, bool pollStatus);
    // One poll over the port's separate status connection.
    void PollPortStatus(bool unused);
    // False only when no request was allowed.
    bool RequestStatus(Connection& connection);
    bool SendStatusRequest(Connection& connection);
    // True when a status was parsed.
    bool ReadStatusResponse(Connection& connection);

    // --- The queued queries (QueryQueue.cpp) ----------------------------------------------------

    QueryQueue& GetQueryQueue() noexcept { return m_queries; }

    // --- The interactive query pass (StatusMonitorQueryPass.cpp) -------------------------------

    OCriticalSection& GetQueryPassLock() noexcept { return m_queryLock; }
    // With the query-pass lock held.
    void AddQueryProperties(std::unique_ptr<QueryProperties> step);
    int32_t GetQueryPropertiesCount() const;
    // The step's name; a shared empty text when the index is out of range. With the lock held.
    const OString& GetQueryPropertiesString(int32_t index) const;
    // The step at index, or null; with the lock held.
    const QueryProperties* GetQueryProperties(int32_t index) const;

    void SetQueryAdded(bool added) noexcept { m_queryAdded = added; }
    bool IsQueryAdded() const noexcept { return m_queryAdded; }
    // Starts a pass when none runs and no response is stored; true when it started.
    bool StartQueryPass();
    bool IsQueryPassRunning() const;
    // Ends the pass where it stands; the steps not run keep empty responses.
    void EndQueryPass();
    void AdvanceQuery();
    void StoreQueryResponse();
    void ClearQueryProperties();
    void RunQueryPass();
    bool SendQueryCommand();
    bool ReceiveQueryResponse();

    // Read without the lock by "/query".
    int32_t GetCurrentQueryIndex() const noexcept { return m_currentQuery; }
    int32_t GetResponsesStored() const noexcept { return m_responsesStored; }
    int32_t GetQueryState() const noexcept { return m_queryState; }
    void SetQueryState(int32_t state) noexcept { m_queryState = state; }
    OString GetQueryStateText() const;
    uint32_t GetQueryBytesReceived() const noexcept { return m_bytesReceived; }
    uint32_t GetQueryBytesSent() const noexcept { return m_bytesSent; }

private:
    friend DWORD WINAPI StatusMonitorThread(void* statusMonitor);

    // What the loop carries from one turn to the next.
    struct TurnState
    {
        bool initialized = false;
        bool openFailing = false;
        uint64_t firstOpenFailure = 0;
        MonitoringMode previousMode = MonitoringMode::RemindersOnly;
        bool previousBidirectional = true;
        uint64_t lastReminderPoll = 0;
    };
    // What a turn found before it decided whether to poll.
    struct TurnView
    {
        uint64_t now;
        bool monitoringOn; // a mode that polls, or mode 0 with the cleaning reminders on
        bool pass;
        bool ready;
        bool pending;
        uint64_t nextDue; // 0: no queued request waits
    };

    // How an initialization step ended.
    enum class InitOutcome
    {
        Initialized,
        TryAgain,         // the printer cannot be opened yet
        PrinterNotOpened, // for more than thirty seconds: the monitor gives up
        PortCannotAnswer, // a kind of port without status: the monitor gives up
    };

    // The thread (StatusMonitor.cpp).
    bool WaitForDriverPackage();
    void RunTurn(TurnState& state);
    InitOutcome RunInitializationStep(TurnState& state, uint64_t now);
    bool DecidePoll(TurnState& state, MonitoringMode mode, bool changed, const TurnView& view);
    void WaitBeforePoll(const TurnView& view);
    void RunPoll(bool poll, const TurnView& view);
    void RunStopSteps();
    // Waits on the wake event unless the monitor is stopping; false once it is.
    bool PauseUnlessStopping(DWORD milliseconds);
    // Waits for status wanted or query work, or the stop.
    void WaitForStatusWork(DWORD milliseconds);

    // The thread's last touch of the monitor.
    void ReportStopped() noexcept;
    void WaitUntilStopped();
    int32_t ReadTimeout(int32_t override, const char* setting);

    // Status traffic (StatusMonitorPoll.cpp).
    void PaceWithinJob();
    bool WriteStatusRequest(StatusPath& path, const ByteBuffer& request);
    // Parses what the answer holds so far; false while nothing in it was parsed.
    bool ParseReceived();
    void FinishAnswer(StatusPath& path);
    // Changes the current status as change says; returns the status that resulted.
    template <typename Change>
    PrinterStatus ChangeStatus(Change&& change);

    // Publishes the current status through the port; signal also sets the published event.
    void PublishCurrentStatus(bool signal);
    void Publish(const PrinterStatus& status, bool signal);

    // The receive buffer: emptied for each answer, grown by whole chunks.
    void ClearReceived() noexcept { m_received = 0; }
    void AppendReceived(const BYTE* bytes, uint32_t count);

    // The query pass's final states end it at its next step.
    bool IsQueryStateFinal() const noexcept;

    PortContext* m_port = nullptr;

    QueryQueue m_queries;

    std::atomic<bool> m_running{false};
    // Set by a stop until the next start: every wait and read loop of the monitor ends at once.
    std::atomic<bool> m_stopRequested{false};
    UniqueKernelHandle m_thread;
    HMODULE m_moduleReference = nullptr; // handed from Start to the thread it starts
    // Set by the thread when its set-up has finished, whether or not it succeeded.
    UniqueKernelHandle m_initialized;
    // Set while no thread runs: before the start and from the thread's end.
    UniqueKernelHandle m_stopped;
    // Kept until the monitor goes, so that a stop may set it at any time. Manual-reset, set by
    // a stop and reset by the next start: every wait from the stop on ends at once, whichever
    // wait the stop came in.
    std::atomic<HANDLE> m_wakeEvent{nullptr};
    UniqueKernelHandle m_wakeEventOwner;

    // The bytes of one answer; grows by whole chunks and keeps its size between answers.
    std::vector<BYTE> m_receiveBuffer;
    uint32_t m_received = 0;

    mutable OCriticalSection m_statusLock; // guards the current status
    PrinterStatus m_currentStatus{1};
    OCriticalSection m_statusSetLock; // held by SetNoResponse
    std::atomic<bool> m_bidirectional{true};
    std::atomic<bool> m_statusParsed{false};
    std::atomic<uint32_t> m_responseTimeoutInUse{DefaultTimeoutMs};

    OCriticalSection m_knownBidiLock;
    bool m_knownBidirectional = false;
    bool m_knownBidirectionalLoaded = false;

    std::atomic<int32_t> m_activeJobCount{0};
    std::atomic<uint32_t> m_jobActive{0};
    std::atomic<bool> m_statusRequestAllowed{true};
    std::atomic<uint64_t> m_lastClientStatusRead{0};
    std::atomic<uint64_t> m_lastStatusRequest{0};
    std::atomic<uint64_t> m_lastOutput{0};

    mutable OCriticalSection m_resetLock;
    bool m_resetPending = false;

    std::atomic<int32_t> m_sendTimeoutOverride{0};
    std::atomic<int32_t> m_responseTimeoutOverride{0};

    OdometerCache m_odometerCache;
    OCriticalSection m_settingsLock; // guards the settings-changed flag
    bool m_settingsChanged = true;
    CleaningReminderSettings m_cleaning;

    mutable OCriticalSection m_queryLock; // guards the steps and the query-pass fields below
    std::vector<std::unique_ptr<QueryProperties>> m_queryProperties;
    std::atomic<bool> m_queryAdded{false};
    bool m_queryPassRunning = false;
    std::atomic<int32_t> m_currentQuery{0};
    std::atomic<int32_t> m_responsesStored{0};
    std::atomic<uint32_t> m_bytesReceived{0};
    std::atomic<uint32_t> m_bytesSent{0};
    std::atomic<int32_t> m_queryState{QueryState::Running};
    OString m_queryStateText;
};
