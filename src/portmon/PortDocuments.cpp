// Documents and jobs. Documents nest, and only the outermost reaches the connection; a job is
// the spooler job of a document that came with document information. The status poll brackets
// its requests as documents too, without a job.
#include "core/base/Clock.h"
#include "core/diag/FaultGuard.h"
#include "core/log/OEventLog.h"
#include "core/spooler/Printer.h"
#include "core/sync/OSynchronizer.h"
#include "portmon/ConnectionUse.h"
#include "portmon/PortContext.h"
#include "portmon/connection/Connection.h"

#include <algorithm>
#include <memory>

bool PortContext::StartDocPort(const OString& printerName, DWORD jobId, DWORD level, BYTE* docInfo)
{
    // The name first: a printer renamed since the port opened would otherwise hold the first job
    // waiting for the driver data of a printer that no longer exists, and give the connection
    // that printer's settings.
    ChangePrinterName(printerName);
    InitializeConnection();
    OScopedLock lock(m_portLock);
    const bool started = StartDocW(jobId, level, docInfo);
    m_statusMonitor.SetResetPending(!started);
    if (started && docInfo != nullptr)
    {
        // Level 2 records begin the same way.
        m_documentName = SpoolerText(reinterpret_cast<const DOC_INFO_1W*>(docInfo)->pDocName);
        StartJob();
    }
    return started;
}

void PortContext::EndDocPort()
{
    // The job's last bytes go out before the port lock is taken: with input-buffer pacing their
    // send may wait for a fresh status, and the poll that brings it needs the port lock.
    SendPendingOutput();
    OScopedLock lock(m_portLock);
    EndJob();
    EndDoc(true);
}

bool PortContext::StartDocW(DWORD jobId, DWORD level, BYTE* docInfo, DocumentOrigin origin)
{
    LOG_DETAIL(m_log, "Enter: JobId: 0x%08X", jobId);
    // A status poll may open its document in the middle of a job's.
    if (origin == DocumentOrigin::Spooler)
        m_marks.ClearForDocument();
    if (jobId != 0)
        m_jobId = jobId;
    Connection* connection = m_connection;
    const bool reachesConnection = !(m_thirdPartyPrinterAccess && IsNetworkConnection()) &&
                                   m_openDocuments == 0 && m_host.HasHandle() &&
                                   connection != nullptr;
    if (reachesConnection)
    {
        if (!connection->StartDoc(jobId, level, docInfo))
            return false;
        if (m_host.setPortTimeOuts != nullptr)
            connection->SetTimeouts(m_portTimeouts);
    }
    ++m_openDocuments;
    return true;
}

void PortContext::EndDoc(bool endOfJob)
{
    LOG_DETAIL(m_log, "");
    const bool wasOpen = m_openDocuments != 0;
    if (wasOpen)
        --m_openDocuments;
    // An end without a start counts as the outermost one.
    if (!wasOpen || m_openDocuments == 0)
    {
        if (endOfJob)
            SettleSpoolerJob();
        Connection* connection = m_connection;
        if (connection != nullptr && !(m_thirdPartyPrinterAccess && IsNetworkConnection()))
        {
            SetDelayedClose(*connection, endOfJob);
            connection->EndDoc();
        }
    }
    if (endOfJob)
        m_jobId = 0;
}

void PortContext::SettleSpoolerJob()
{
    // After a failed send that asked the spooler to restart the job, the job is left alone, so
    // that the restart prints it again.
    if (!RestartConditionHolds())
        DeleteJob();
}

void PortContext::SetDelayedClose(Connection& connection, bool endOfJob)
{
    if (!connection.ReadDelayedCloseSetting())
        return;
    // A Bluetooth COM port always lingers; a network port lingers while more jobs wait, the
    // current one not counted when it ends.
    const bool isCom = connection.GetType() == ConnectionType::COM;
    bool moreJobs = false;
    if (IsMonitoringOn() && !isCom)
    {
        const int32_t jobs = GetSpoolerJobCount();
        moreJobs = endOfJob ? jobs > 1 : jobs > 0;
    }
    connection.SetDelayedClose(isCom || moreJobs);
}

bool PortContext::RestartConditionHolds()
{
    Connection* connection = m_connection;
    return m_outcome.SendFailed() && connection != nullptr && !connection->RetryOnSendFailure() &&
           m_jobId != 0 && m_marks.IsDataWritten() && !m_cancelCheck.QueryJobStatus();
}

void PortContext::StartJob()
{
    LOG_DETAIL(m_log, "");
    m_marks.SetJobCounted(false);
    if (!m_protocol.IsInitialised())
        InitializeCustomPrinterInterface();
    RefreshDriverSettings(false);
    VerifyStatusSupport();
    ReadDevelopmentOptions();
    m_page.ClearMarkup();
    PrepareCaptureAndLogs();
    LoadOdometer();
    if (const auto serial = GetSerialGenerator())
        serial->BeginJob(m_jobId);
    m_marks.ClearJobDataComplete();
    if (IsMonitoringOn())
        FileJobRecord();
    m_printDocument.Reset();
    m_marks.ClearForJob();
    m_page.Clear();
    // The poll reads the flag while it holds the semaphore.
    if (Connection* connection = m_connection)
    {
        ConnectionUse use(*connection);
        m_statusMonitor.SetQueryAdded(false);
    }
    else
    {
        m_statusMonitor.SetQueryAdded(false);
    }
    m_statusMonitor.ClearQueryProperties();
    if (IsMonitoringOn())
        CountJobInStatusMonitor();
    NotifyProtocolModule(ProtocolNotify::JobStart);
}

void PortContext::NotifyProtocolModule(ProtocolNotify code)
{
    // Only an active module hears of jobs; the holder checks the table's version and entry.
    if (m_protocol.IsReady())
        m_customPrinter.Notify(code);
}

void PortContext::VerifyStatusSupport()
{
    // A port whose status module cannot watch its kind of connection is not monitored during
    // the job, whatever the settings say; the next rebinding of the settings reads them again.
    const bool supported = m_statusMonitor.WaitForMonitorInterfaceInitialization() &&
                           m_monitorInterface.SupportsConnectionType();
    GetDriverSettings().DisableStatusVerification(supported);
}

void PortContext::PrepareCaptureAndLogs()
{
    m_recording.StartJob(m_documentName, CaptureSettings::Read(GetDriverSettings()));
    m_jobLogger.BeginJob(GetPrinterName(), m_portName, m_jobId, m_recording.Path());
    m_jobLogger.LogEvent(JobEventId::JobStart, OString("Job Start"));
}

void PortContext::LoadOdometer()
{
    const Printer printer = Printer::Open(GetPrinterName(), PRINTER_ALL_ACCESS);
    if (printer)
        m_odometer.Load(printer.Handle());
}

void PortContext::FileJobRecord()
{
    auto record = std::make_unique<StatusRecord_Job>();
    if (!record->InitFromSpooler(m_jobId, GetPrinterName()))
        return;
    // A spooler that reuses a job id starts the job's record afresh.
    m_jobTable.Remove(m_jobId);
    m_jobTable.PurgeExpired(m_jobId, record.release());
}

void PortContext::CountJobInStatusMonitor()
{
    m_marks.SetFirstWrite(true);
    Connection* connection = m_connection;
    const uint32_t noStatus =
        connection != nullptr ? connection->GetStatus(ConnectionStatus::NoStatus) : 0;
    if (noStatus != 0)
    {
        // The port gives no status back: monitoring is off for it until the settings rebind.
        GetDriverSettings().ClearStatusMonitoringMode();
        return;
    }
    m_statusMonitor.CountJobStart();
    m_marks.SetJobCounted(true);
}

void PortContext::EndJob()
{
    LOG_DETAIL(m_log, "");
    NotifyProtocolModule(ProtocolNotify::JobEnd);
    const OString stateName = GetJobStateName(SettleJobRecord());
    if (IsMonitoringOn() && m_statusMonitor.IsJobActive())
    {
        NotifyStatusModule(StatusModuleNotification::JobEnd);
        if (GetSpoolerJobCount() < 2)
            NotifyStatusModule(StatusModuleNotification::QueueNearlyEmpty);
    }
    if (m_marks.IsJobCounted())
    {
        m_statusMonitor.CountJobEnd();
        m_marks.SetJobCounted(false);
    }
    m_statusMonitor.SetStatusRequestAllowed(true);
    if (const auto serial = GetSerialGenerator())
        serial->EndJob(m_jobId);
    m_recording.StopRecording();
    m_jobLogger.WriteJobRecords(stateName);
    m_jobLogger.LogEvent(JobEventId::JobEnd, OString("Job End"));
}

void PortContext::SendPendingOutput()
{
    // What the print document still holds (held output, text waiting for more bytes, a started
    // "<zarp") belongs to the job: a label would lose its last bytes. A cancelled or restarted
    // job sends nothing more.
    if (RestartConditionHolds() || m_cancelCheck.QueryJobStatus())
        return;
    if (FlushPendingOutput())
        return;
    LOG_ERROR(m_log, "the end of the job's data did not reach the printer");
    // As after a failed write: a port that does not retry has the spooler print the job again,
    // and the end of the document leaves the job to that restart instead of finishing it.
    if (RestartConditionHolds())
        RestartJob();
}

uint32_t PortContext::SettleJobRecord()
{
    const bool complete = m_marks.IsJobDataComplete();
    if (!IsMonitoringOn())
        return static_cast<uint32_t>(complete ? JobState::Completed : JobState::Unknown);
    // Read before the table is locked: the settings take locks of their own.
    const bool verified = IsVerifyJobCompleteEnabled() || IsVerifyPageCompleteEnabled();
    auto record = m_jobTable.FindAndLock(m_jobId);
    if (!record)
        return static_cast<uint32_t>(JobState::Unknown);
    JobState state = JobState::Completed;
    if (!complete)
        state = JobState::Failed;
    else if (verified)
        state = JobState::Verified;
    if (state == JobState::Verified)
        record->pagesVerified = std::max(record->pagesVerified, record->pagesSent);
    record->state = static_cast<uint32_t>(state);
    record->timeStamp = Clock::Ticks();
    return record->state;
}

namespace
{

// The spooler's own commands for the current job; a printer that does not open is left alone.
void ControlJob(const OString& printerName, DWORD jobId, DWORD command)
{
    const Printer printer = Printer::Open(printerName);
    if (printer)
        ::SetJobW(printer.Handle(), jobId, 0, nullptr, command);
}

} // namespace

void PortContext::DeleteJob()
{
    LOG_DETAIL(m_log, "");
    // A network printer has the job once it was sent; the host's own ports report the job as
    // sent to the printer and let the port monitor below finish it.
    ControlJob(GetPrinterName(), m_jobId,
               IsNetworkConnection() ? JOB_CONTROL_DELETE : JOB_CONTROL_SENT_TO_PRINTER);
}

void PortContext::RestartJob()
{
    LOG_DETAIL(m_log, "");
    ControlJob(GetPrinterName(), m_jobId, JOB_CONTROL_RESTART);
}

int32_t PortContext::GetSpoolerJobCount()
{
    const Printer printer = Printer::Open(GetPrinterName(), PRINTER_ALL_ACCESS);
    const auto record = printer.GetPrinter<PRINTER_INFO_2W>();
    return record ? static_cast<int32_t>(record->cJobs) : 0;
}

OString PortContext::GetJobStatusXml(DWORD jobId, bool status, bool identity, bool pages,
                                     bool events)
{
    return m_jobTable.GetJobStatusXml(jobId, GetPrinterName(), status, identity, pages, events);
}

bool PortContext::IsVerifyJobCompleteEnabled()
{
    return IsVerifyEnabled(DriverSetting::VerifyJobComplete);
}

bool PortContext::IsVerifyPageCompleteEnabled()
{
    return IsVerifyEnabled(DriverSetting::VerifyPageComplete);
}

bool PortContext::IsVerifyEnabled(const char* setting)
{
    if (m_monitorInterface.IsVerificationSwitchedOff() || !IsMonitoringOn())
        return false;
    return GetDriverSettings().GetCore().GetBool(OString(setting), false);
}

void PortContext::ClosePort()
{
    if (m_protocol.IsInitialised())
    {
        OScopedLock lock(m_protocol.GetLock());
        m_customPrinter.Uninitialize();
        m_protocol.ClearInitialised();
    }
    // A network connection started and ends its own sockets layer; the host's ports are told
    // of every document still open.
    if (!IsNetworkConnection())
        EndHostDocuments();
    if (m_host.HasHandle() && m_host.closePort != nullptr)
        CallForeignCode([&] { return m_host.closePort(m_host.handle); });
}

void PortContext::EndHostDocuments()
{
    Connection* connection = m_connection;
    if (connection != nullptr && connection->GetType() == ConnectionType::COM)
        connection->SetDelayedClose(false);
    OScopedLock lock(m_portLock);
    for (; m_openDocuments != 0; --m_openDocuments)
    {
        if (m_host.endDocPort != nullptr)
            CallForeignCode([&] { return m_host.endDocPort(m_host.handle); });
    }
}
