// Every status that the port learns reaches the spooler here: the printer's status bits, the
// current job's status bits and text, and, when the printer's settings ask for it, a status text
// at the front of the printer's comment. The last-error value that it leaves is what a port call
// that fails right after hands to the spooler.
#include "core/base/Clock.h"
#include "core/log/OEventLog.h"
#include "core/spooler/Printer.h"
#include "core/sync/OSynchronizer.h"
#include "portmon/LocaleText.h"
#include "portmon/PortContext.h"
#include "portmon/PrinterStatusMapping.h"
#include "status/StatusCode.h"

#include <winspool.h>

#include <string>
#include <string_view>

namespace
{

// The spooler shows the job as deleting or paused; the job's text says so too.
constexpr uint32_t DeletingCode = 14;
constexpr uint32_t PausedCode = 4;

bool StartsBackToReady(const PrinterStatus& now, const PrinterStatus& before)
{
    // Busy states (printing, processing, ...) are not left for ready in a way worth an event.
    constexpr uint32_t busyFirst = 12;
    constexpr uint32_t busyLast = 18;
    if (!now.codes.IsEmpty() && now.codes[0] != StatusCode::Ready)
        return false;
    if (before.codes.IsEmpty())
        return false;
    const uint32_t previous = static_cast<uint32_t>(before.codes[0]);
    return previous != StatusCode::Ready && previous != 2 && previous != 3 &&
           !(previous >= busyFirst && previous <= busyLast);
}

} // namespace

PortContext::StatusPublication::StatusPublication()
    : lastStatus(0)
{
    lastStatus.Reset();
}

void PortContext::UpdateStatus(const PrinterStatus& status)
{
    const OString printerName = GetPrinterName();
    // A copy, taken under the status's own lock: the tables below read its codes without it.
    const PrinterStatus published(status); // NOLINT(performance-unnecessary-copy-initialization)
    OScopedLock lock(m_publication.lock);
    const DWORD jobId = m_jobId;
    if (published != m_publication.lastStatus || jobId != m_publication.lastJobId)
        Publish(printerName, jobId, published);
    ::SetLastError(Win32ErrorFor(published));
}

void PortContext::Publish(const OString& printerName, DWORD jobId, const PrinterStatus& status)
{
    const Printer printer = Printer::Open(printerName, PRINTER_ALL_ACCESS);
    if (!printer)
        return;
    if (jobId != 0)
    {
        PublishJobStatus(printer, jobId, status);
        // Also when the job could not be read: it is not tried again until the status changes.
        m_publication.lastJobId = jobId;
    }
    // At level 0 the spooler takes the status bits in place of the record's pointer.
    const auto printerBits = static_cast<ULONG_PTR>(PrinterStatusBitsFor(status));
    ::SetPrinterW(printer.Handle(), 0,
                  reinterpret_cast<BYTE*>(printerBits), // NOLINT(performance-no-int-to-ptr)
                  PRINTER_CONTROL_SET_STATUS);
    PublishComment(printer, status);
    LogStatusChange(status);
    m_publication.lastStatus = status;
}

void PortContext::PublishJobStatus(const Printer& printer, DWORD jobId, const PrinterStatus& status)
{
    const auto job = printer.GetJob<JOB_INFO_1W>(jobId);
    if (!job)
        return;
    JOB_INFO_1W info = *job;
    info.Status = (info.Status & ~ReplacedJobStatusBits) | JobStatusBitsFor(status);
    PrinterStatus shown(status);
    if ((info.Status & JOB_STATUS_DELETING) != 0)
        shown.AddCode(DeletingCode);
    if ((info.Status & JOB_STATUS_PAUSED) != 0)
        shown.AddCode(PausedCode);
    const OString text = GetStatusText(shown, StatusTextFlag::DashList);
    info.pStatus = const_cast<wchar_t*>(text.GetWideText());
    ::SetJobW(printer.Handle(), jobId, 1, reinterpret_cast<BYTE*>(&info), 0);
}

void PortContext::PublishComment(const Printer& printer, const PrinterStatus& status)
{
    const auto record = printer.GetPrinter<PRINTER_INFO_2W>();
    if (!record)
        return;
    OString statusText;
    if (IsMonitoringOn() &&
        GetDriverSettings().GetCore().GetBool(OString(DriverSetting::AdvancedStatusComment), false))
        statusText =
            GetStatusText(status, StatusTextFlag::CommaList | StatusTextFlag::SkipOrdinaryStates);
    const std::wstring present = record->pComment != nullptr ? record->pComment : L"";
    const std::wstring comment =
        ComposeComment(statusText.GetWideText(), UserPartOfComment(present));
    if (comment == present)
        return;
    PRINTER_INFO_2W info = *record;
    info.pComment = const_cast<wchar_t*>(comment.c_str());
    ::SetPrinterW(printer.Handle(), 2, reinterpret_cast<BYTE*>(&info), 0);
}

void PortContext::LogStatusChange(const PrinterStatus& status)
{
    const PrinterStatus before(m_publication.lastStatus);
    const auto describe = [&] { return GetStatusText(status, StatusTextFlag::CommaList); };
    if (StartsBackToReady(status, before))
    {
        m_jobLogger.LogEvent(JobEventId::StatusReady, describe());
        return;
    }
    const uint32_t first = status.codes.IsEmpty() ? 0 : static_cast<uint32_t>(status.codes[0]);
    if (first == 4 || first == 8)
    {
        m_jobLogger.LogEvent(JobEventId::StatusOffline, describe());
        return;
    }
    const StatusSeverity severity = status.GetSeverity();
    if (severity == StatusSeverity::Warning)
        m_jobLogger.LogEvent(JobEventId::StatusWarning, describe());
    else if (severity == StatusSeverity::Error)
        m_jobLogger.LogEvent(JobEventId::StatusError, describe());
    else
        return;
    if (!IsMonitoringOn())
        return;
    auto record = m_jobTable.FindAndLock(m_jobId);
    if (!record)
        return;
    if (severity == StatusSeverity::Warning)
    {
        ++record->warningCount;
        return;
    }
    ++record->errorCount;
    record->state = static_cast<uint32_t>(JobState::UserIntervention);
    record->timeStamp = Clock::Ticks();
}

OString PortContext::GetStatusText(const PrinterStatus& status, uint32_t flags)
{
    LocaleText texts(GetPrinterName(), OString(), m_log);
    return status.GetStatusText(texts, flags);
}

void PortContext::ApplyStatusCodeCallback(PortContext* context)
{
    // What a fault during a job would show; the frame records it and never calls it.
    constexpr uint32_t internalErrorCode = 0x40001;
    if (context != nullptr && context->GetJobId() != 0)
        context->UpdateStatus(PrinterStatus(internalErrorCode));
}
