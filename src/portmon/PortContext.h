// One open port: its connection to the printer, the print document that filters the print
// stream, its jobs and pages, the status monitor with the status module, the settings cache
// and the logs. The host's port calls, the status-monitor thread, the connection's threads and
// web requests all work on it at once, so its state sits in small groups that own their lock or
// are atomic; other classes call operations and never reach into fields.
//
// The port list owns the contexts through shared references: a call that resolved a port keeps
// it alive until it returns, even when the port is closed meanwhile.
//
// Lock order: the port lock before every other lock of the context; the name lock before the
// settings' registry cache lock; otherwise one lock of the context at a time.
#pragma once

#include "core/strings/ByteBuffer.h"
#include "core/strings/OString.h"
#include "core/sync/OCriticalSection.h"
#include "portmon/DevelopmentOptions.h"
#include "portmon/HostPort.h"
#include "portmon/InputBufferMeter.h"
#include "portmon/JobCancelCheck.h"
#include "portmon/JobMarks.h"
#include "portmon/Odometer.h"
#include "portmon/PageState.h"
#include "portmon/PortSettings.h"
#include "portmon/PrintCodeRecording.h"
#include "portmon/ProtocolModuleState.h"
#include "portmon/ReadBackBuffer.h"
#include "portmon/SendOutcome.h"
#include "portmon/StatusEvents.h"
#include "portmon/connection/ConnectionOwner.h"
#include "portmon/connection/CustomPrinterInterface.h"
#include "status/JobStatusTable.h"
#include "status/MonitorInterface.h"
#include "status/PrinterStatus.h"
#include "status/StatusMonitor.h"
#include "status/joblog/JobLogger.h"
#include "zarp/ISerialGenerator.h"
#include "zarp/document/ZARP_Document.h"

#include <windows.h>
#include <winspool.h>

// After winspool.h, whose types it uses.
#include <winsplp.h>

#include <atomic>
#include <cstdint>
#include <memory>

class Connection;
class OEventLog;
class PrinterPortEventLog;
class Printer;

// Whether setting the protocol module up waits for a module call under way on another thread.
enum class ProtocolSetUpWait
{
    Wait,
    SkipWhenBusy,
};

// Who opens a document on the port: the spooler for a job, or the status poll for its own
// bracket around a status request, which must leave the job's document state alone.
enum class DocumentOrigin
{
    Spooler,
    StatusPoll,
};

class PortContext final : public ConnectionOwner, public SpoolerJobSource
{
public:
    // Made only by CreatePortContext; public for std::make_shared.
    explicit PortContext(const OString& portName);
    ~PortContext();
    PortContext(const PortContext&) = delete;
    PortContext& operator=(const PortContext&) = delete;

    // --- The port list (PortRegistry.cpp) ------------------------------------------------------

    static std::shared_ptr<PortContext> CreatePortContext(const OString& portName);
    // Removes the port from the list; it is destroyed with its last reference. A context that is
    // not in the list is ignored.
    static void DeletePortContext(PortContext* context);
    // The port behind a handle that the host holds; empty for a handle that names no open port.
    static std::shared_ptr<PortContext> FromHandle(HANDLE port);
    HANDLE GetHandle() noexcept { return static_cast<HANDLE>(this); }
    // Port names compare without regard to ASCII case; "*" (exactly) is the first port.
    static std::shared_ptr<PortContext> FindInListByPortName(const OString& portName);
    // The port that serves a printer, opened through the spooler when none does yet; a port
    // found for a named printer takes that name.
    static std::shared_ptr<PortContext> FindByPrinterName(const OString& printerName);
    static std::shared_ptr<PortContext> FindByShareName(const OString& shareName);
    // Every port still open; for the module's unload.
    static void DestroyAll();

    // --- Names, logs and settings (PortContext.cpp) ----------------------------------------------

    OString GetPortName() const override { return m_portName; }
    OString GetPrinterName() const override;
    // The name that the port was opened for; no other effect.
    void BindPrinter(const OString& printerName);
    // Serves another printer: drops what was cached for the old one. False when the name is the
    // same (compared case-sensitively).
    bool ChangePrinterName(const OString& name);
    std::shared_ptr<PrinterPortEventLog> GetLog() const override { return m_log; }
    std::shared_ptr<OEventLog> GetStatusWindowLog() const { return m_statusWindowLog; }
    const OString& GetModuleVersionText() const noexcept { return m_moduleVersion; }

    DriverSettings& GetDriverSettings() noexcept { return m_settings.Get(); }
    // True when the settings were rebound.
    bool RefreshDriverSettings(bool force);
    // "Status/Status Monitoring Mode" is not 0; read afresh each time.
    bool IsMonitoringOn();

    const DevelopmentOptions& GetDevelopmentOptions() const noexcept { return m_development; }
    void ReadDevelopmentOptions() { m_development.Read(); }
    void LogApiCall(const char* traceName) { m_development.LogApiCall(traceName); }
    void SaveReadData(const void* data, DWORD size) { m_development.SaveReadData(data, size); }

    // --- The host's port (PortConnection.cpp) ----------------------------------------------------

    const HostPort& GetHostPort() const noexcept override { return m_host; }
    // Copies the host's entry points and opens its port; false when the open fails.
    bool OpenHostPort(HANDLE monitorPort, LPWSTR portName, const MONITOR2& table);
    // A control request to the port driver below the host's port, through the host's
    // get-printer-data entry point; false without the host's port or that entry point.
    bool QueryHostPort(DWORD controlCode, const void* in, DWORD inSize, void* out, DWORD outSize);

    // --- The connection (PortConnection.cpp)
    // ------------------------------------------------------

    // Makes the port's connection once; later calls return at once. A request may reach the port
    // before it exists: GetConnection is then null.
    void InitializeConnection();
    bool WaitForDriverDataInitialized();
    void CreateStatusConnection();
    Connection* GetConnection() const noexcept { return m_connection; }
    Connection* GetStatusConnection() const noexcept { return m_statusConnection; }
    // A port without a connection counts as not of a network kind.
    bool IsNetworkConnection() const noexcept;

    // What the connection asks of its port.
    bool IsJobCancelled() override { return m_cancelCheck.IsCancelled(); }
    uint32_t GetSendWaitInterval() const noexcept override { return m_sendWaitInterval; }
    int32_t GetSendTimeout() override { return m_statusMonitor.GetSendTimeout(); }
    int32_t GetResponseTimeout() override { return m_statusMonitor.GetResponseTimeout(); }
    uint32_t GetStatusModuleCapabilities() const override;
    bool GetStatusModulePort(uint32_t printPort, uint32_t& statusPort) override;

    // --- Documents and jobs (PortDocuments.cpp)
    // ---------------------------------------------------

    DWORD GetJobId() const noexcept override { return m_jobId; }
    // Held around starting and ending documents and jobs, and by the status poll.
    OCriticalSection& GetPortLock() noexcept { return m_portLock; }

    // PMIE_StartDocPort and PMIE_EndDocPort; each takes the port lock.
    bool StartDocPort(const OString& printerName, DWORD jobId, DWORD level, BYTE* docInfo);
    void EndDocPort();
    // PMIE_ReadPort: reads under the connection's use semaphore.
    BOOL ReadPort(BYTE* buffer, DWORD size, DWORD* read);

    // Documents nest; only the outermost reaches the connection. Called under the port lock.
    bool StartDocW(DWORD jobId, DWORD level, BYTE* docInfo,
                   DocumentOrigin origin = DocumentOrigin::Spooler);
    void EndDoc(bool endOfJob);
    void StartJob();
    void EndJob();
    void DeleteJob();
    void RestartJob();
    // Jobs in the printer's queue; 0 when the printer cannot be read.
    int32_t GetSpoolerJobCount();
    OString GetJobStatusXml(DWORD jobId, bool status, bool identity, bool pages, bool events);
    bool IsVerifyJobCompleteEnabled();
    bool IsVerifyPageCompleteEnabled();
    // After a send time-out or port error: the spooler is to restart the job, and its end leaves
    // the job alone.
    bool RestartConditionHolds();
    void ClosePort();

    // --- The status-monitor thread (PortStatusThread.cpp)
    // -------------------------------------------

    void StartStatusMonitorThread();
    void StopStatusMonitorThread();
    StatusMonitor& GetStatusMonitor() noexcept { return m_statusMonitor; }
    MonitorInterface& GetMonitorInterface() noexcept { return m_monitorInterface; }
    const StatusEvents& GetStatusEvents() const noexcept { return m_events; }
    void NotifyStatusModule(StatusModuleNotification code) { m_monitorInterface.Notify(code); }

    // --- Status publication (PortStatusPublication.cpp)
    // ---------------------------------------------

    // Publishes a status to the spooler and leaves its Win32 error in the thread's last error.
    void UpdateStatus(const PrinterStatus& status);
    void LogStatusChange(const PrinterStatus& status);
    OString GetStatusText(const PrinterStatus& status, uint32_t flags);
    // What a caught fault during a job would publish; the frame records it, nothing calls it.
    static void ApplyStatusCodeCallback(PortContext* context);

    // --- The write path (PortWrite.cpp, PortOutput.cpp)
    // ---------------------------------------------

    BOOL Write(const BYTE* data, DWORD size, DWORD* written);
    // The print document's default handler; its context is the port.
    static bool HandleOutput(ZARP_Document* document, void* context);
    BOOL WriteToOutput(const BYTE* data, DWORD size, DWORD* written);
    bool WaitForInputBufferSpace(DWORD size, DWORD* written);
    bool CheckPagePrinted(bool* timedOut);
    // Sends what waits in the print document when the job ends; false when that fails.
    bool FlushPendingOutput();
    // Asks the status-monitor thread for a fresh status; false when none came in time.
    bool RequestFreshStatus();

    ZARP_Document& GetPrintDocument() noexcept { return m_printDocument; }
    JobMarks& GetJobMarks() noexcept { return m_marks; }
    PageState& GetPageState() noexcept { return m_page; }
    SendOutcome& GetSendOutcome() noexcept { return m_outcome; }
    InputBufferMeter& GetInputBufferMeter() noexcept { return m_inputBuffer; }
    JobStatusTable& GetJobStatusTable() noexcept { return m_jobTable; }
    ProtocolModuleState& GetProtocolModuleState() noexcept { return m_protocol; }
    JobLogger& GetJobLogger() noexcept { return m_jobLogger; }
    Odometer& GetOdometer() noexcept { return m_odometer; }
    // Used only on the spooler's thread of the job.
    PrintCodeRecording& GetPrintCodeRecording() noexcept { return m_recording; }
    CustomPrinterInterface& GetCustomPrinterInterface() noexcept { return m_customPrinter; }

    // --- Port services (PortServices.cpp)
    // -------------------------------------------------------------

    void EncodeSmartCard(const OString& reader, const OString& type, int32_t copies,
                         const BYTE* content, uint32_t length);
    uint32_t CallInterfaceExtension(const char* command, const void* input, int32_t size,
                                    void* output);
    DWORD GetDefaultTcpIpStatusPort() override;
    // The status poll holds the connection's semaphore, while a smart-card or extension call
    // holds the module's lock and may wait for that semaphore (a request of the module's whose
    // output goes to the printer): the poll does not wait for the lock but leaves the set-up to
    // its next turn.
    void InitializeCustomPrinterInterface(ProtocolSetUpWait wait = ProtocolSetUpWait::Wait);
    void UpdatePageOdometer();
    void UpdateCleaningOdometer();
    void QueryRfidLog(const OString& type, DWORD size, bool write);

    // --- ZARP requests (PortZarpRequests.cpp)
    // ---------------------------------------------------------

    void RegisterZARPHandlers(ZARP_Document* document);
    void HandleZARPRequest(const char* text, ByteBuffer& answer) override;
    static bool CollectZARPOutput(ZARP_Document* document, void* answer);
    // A printer-data request with control id 0; false fails the export with error 87.
    bool GetPrinterDataFromPort(const char* valueName, void* out, DWORD outSize, DWORD* returned);
    // "Monitoring Enabled": one byte 1, whatever the settings. A buffer too small for it fails
    // with the needed size and ERROR_INSUFFICIENT_BUFFER, as an inline request's answer does.
    static bool AnswerMonitoringEnabled(void* out, DWORD outSize, DWORD* returned);
    ReadBackBuffer& GetReadBackBuffer() noexcept { return m_readBack; }
    void ConsumeInputBuffer(uint32_t count) { m_readBack.Consume(count); }

    // The "/serial" element's generator; a copy keeps it alive while the caller uses it.
    std::shared_ptr<ISerialGenerator> GetSerialGenerator() const;
    // Gives the port the generator made for the printer name given, unless it has one already;
    // returns the one it keeps. A rename since the caller read that name keeps the port from
    // taking it, since it would number the new printer from the old one's settings: the caller
    // gets its own generator back, for its request alone.
    std::shared_ptr<ISerialGenerator> InstallSerialGenerator(
        std::shared_ptr<ISerialGenerator> generator, const OString& printerName);

    // Gives the port a connection of its own making before its first use, as InitializeConnection
    // would; for tests of the port over a printer of their own.
    void UseConnection(std::unique_ptr<Connection> connection);

private:
    // One call of the write path, and the steps beneath the print document's output
    // (PortWrite.cpp, PortOutput.cpp).
    class WriteCall;
    class OutputPath;

    // The last status that reached the spooler, and for which job.
    struct StatusPublication
    {
        StatusPublication();

        OCriticalSection lock; // held for a whole publication
        PrinterStatus lastStatus;
        DWORD lastJobId = 0;
    };

    // Called with the name lock held.
    void SetPrinterNameEverywhere(const OString& name);

    bool IsStatusThreadPort() const noexcept;
    void Publish(const OString& printerName, DWORD jobId, const PrinterStatus& status);
    void PublishJobStatus(const Printer& printer, DWORD jobId, const PrinterStatus& status);
    void PublishComment(const Printer& printer, const PrinterStatus& status);
    void SettleSpoolerJob();
    void SetDelayedClose(Connection& connection, bool endOfJob);
    void VerifyStatusSupport();
    void PrepareCaptureAndLogs();
    void LoadOdometer();
    void FileJobRecord();
    void CountJobInStatusMonitor();
    void SendPendingOutput();
    uint32_t SettleJobRecord();
    void EndHostDocuments();
    // Chooses the kind for the port and adopts the new connection; InitializeConnection only.
    void InitializeConnectionHelper();
    void AdoptConnection(std::unique_ptr<Connection> connection);
    void NotifyProtocolModule(ProtocolNotify code);
    bool IsVerifyEnabled(const char* setting);

    const OString m_portName;
    const OString m_moduleVersion;
    const std::shared_ptr<PrinterPortEventLog> m_log;
    const std::shared_ptr<OEventLog> m_statusWindowLog;
    HostPort m_host; // written once while the port opens

    mutable OCriticalSection m_nameLock; // guards the printer name and the serial generator
    OString m_printerName;
    std::shared_ptr<ISerialGenerator> m_serialGenerator;

    std::atomic<DWORD> m_jobId{0};
    JobCancelCheck m_cancelCheck{*this};
    const uint32_t m_sendWaitInterval = 1000000;

    OCriticalSection m_connectionSetupLock; // guards making the connections
    std::atomic<bool> m_connectionMade{false};
    std::atomic<bool> m_thirdPartyPrinterAccess{false};
    std::atomic<Connection*> m_connection{nullptr};       // owned
    std::atomic<Connection*> m_statusConnection{nullptr}; // owned
    COMMTIMEOUTS m_portTimeouts{};

    OCriticalSection m_portLock; // guards the document count and name
    uint32_t m_openDocuments = 0;
    OString m_documentName;

    JobMarks m_marks;
    PageState m_page;
    SendOutcome m_outcome;
    InputBufferMeter m_inputBuffer;
    ReadBackBuffer m_readBack;
    PortSettings m_settings;
    DevelopmentOptions m_development;
    StatusEvents m_events;
    StatusPublication m_publication;
    ProtocolModuleState m_protocol;
    CustomPrinterInterface m_customPrinter; // the driver's protocol module, under m_protocol's lock
    std::atomic<bool> m_statusPortLoaded{false};
    std::atomic<uint32_t> m_statusPort{0};

    JobLogger m_jobLogger;
    PrintCodeRecording m_recording;
    Odometer m_odometer;
    JobStatusTable m_jobTable;
    ZARP_Document m_printDocument;
    MonitorInterface m_monitorInterface;
    StatusMonitor m_statusMonitor; // its thread has ended before the context goes
};
