// The write path of PMIE_WritePort: the output that the printer did not take last time goes
// first, then the new bytes go through the print document, whose default handler sends them.
// Around that the call keeps the spooler, the status-monitor thread and the job's records in
// step, and settles the end of the job once the "end" element marked it.
//
// The spooler offers the bytes behind the written count again after TRUE, and the same bytes
// again after FALSE. So a call that took bytes into the document and then fails remembers them
// in the write skip count, and the next call skips them instead of parsing them twice.
#include "portmon/PortContext.h"
#include "portmon/PortOutputPath.h"

#include "core/base/Clock.h"
#include "core/spooler/Printer.h"
#include "portmon/ConnectionUse.h"
#include "portmon/connection/Connection.h"

#include <algorithm>
#include <climits>

namespace
{

// While an interactive query pass runs, each call waits this long and takes nothing, so that the
// spooler comes back soon without spinning.
constexpr DWORD QueryPassPollMs = 200;
// After the pass, the printer gets this long to settle its answers before the job goes on.
constexpr DWORD QueryPassSettleMs = 2000;

} // namespace

// One call: the bytes handed in, how many of them an earlier call already took, and the count
// that goes back to the spooler.
class PortContext::WriteCall
{
public:
    WriteCall(PortContext& port, const BYTE* data, DWORD size, DWORD& reported)
        : m_port(port)
        , m_data(data)
        , m_reported(reported)
        , m_skip(port.m_marks.GetWriteSkipCount())
    {
        m_size = data != nullptr ? size : 0;
        m_skipped = std::min(m_skip, m_size);
        // The document counts in 32-bit signed sizes; the spooler offers the rest again.
        m_size = m_skipped + std::min<DWORD>(m_size - m_skipped, INT32_MAX);
    }

    BOOL Run();

private:
    enum class Step
    {
        GoOn,
        Wait, // TRUE with nothing taken
        Fail, // FALSE; the Win32 error is set
    };
    enum class JobEnd
    {
        Finished,
        Wait,
        Fail,
    };

    Step Prepare();
    bool SendHeldOutput();
    Step SettleOpenPage();
    bool StartFirstWrite();
    bool PublishStatus();
    BOOL Parse();
    Step SettleParse();
    void ReportThirdPartyTimeout();
    void FailWithNoResponse();
    BOOL SettleJobEnd();
    BOOL RunQueryPass();
    JobEnd VerifyJobEnd();
    bool IsSpoolerJobDeleting();
    bool IsJobVerificationDue();

    PortContext& m_port;
    const BYTE* m_data;
    DWORD& m_reported;
    const DWORD m_skip; // as the call found it
    DWORD m_size = 0;
    DWORD m_skipped = 0; // leading bytes that an earlier call took
};

BOOL PortContext::Write(const BYTE* data, DWORD size, DWORD* written)
{
    DWORD ignored = 0;
    DWORD& reported = written != nullptr ? *written : ignored;
    reported = 0;
    m_outcome.Clear();
    return WriteCall(*this, data, size, reported).Run();
}

BOOL PortContext::WriteCall::Run()
{
    m_port.m_marks.SetWriteSkipCount(m_skip - m_skipped);
    const Step prepared = Prepare();
    if (prepared != Step::GoOn)
    {
        // Nothing of these bytes was taken; they come again as they are.
        m_port.m_marks.SetWriteSkipCount(m_skip);
        return prepared == Step::Wait ? TRUE : FALSE;
    }
    if (m_skipped == m_size)
    {
        m_reported = m_size;
        return TRUE;
    }
    if (m_port.m_marks.IsEndOfJob())
        return SettleJobEnd(); // the job's data are complete: later bytes are not printed
    return Parse();
}

BOOL PortContext::WriteCall::Parse()
{
    int32_t consumed = 0;
    const bool parsed =
        m_port.m_printDocument.Parse(reinterpret_cast<const char*>(m_data + m_skipped),
                                     static_cast<int32_t>(m_size - m_skipped), &consumed);
    const DWORD taken = m_skipped + static_cast<DWORD>(std::max(consumed, 0));
    if (SettleParse() == Step::Fail)
    {
        m_port.m_marks.SetWriteSkipCount(taken);
        return FALSE;
    }
    if (!parsed)
    {
        // Paused: the document remembers how far it got in the bytes behind the count.
        m_reported = taken;
        return TRUE;
    }
    m_reported = m_size;
    return m_port.m_marks.IsEndOfJob() ? SettleJobEnd() : TRUE;
}

PortContext::WriteCall::Step PortContext::WriteCall::Prepare()
{
    if (!SendHeldOutput())
        return Step::Fail;
    // A page whose end tag closed the last call's bytes: no text behind it was handed out, so
    // it closes now. Only notifying the module would leave it out of the pages sent, the
    // odometer and the job log, depending on where the spooler happened to cut its buffers.
    if (m_port.m_page.TakePageEnd())
    {
        OutputPath output(m_port);
        output.AccountPageEnd(m_port.m_page.GetQuantity(), output.IsOutputDiscarded());
    }
    const Step page = SettleOpenPage();
    if (page != Step::GoOn)
        return page;
    if (!StartFirstWrite())
        return Step::Fail;
    if (m_port.IsMonitoringOn() && !PublishStatus())
        return Step::Fail;
    return Step::GoOn;
}

bool PortContext::WriteCall::SendHeldOutput()
{
    if (!m_port.m_printDocument.HasHeldOutput())
        return true;
    ZARP_HeldOutput& held = m_port.m_printDocument.GetHeldOutput();
    // The document keeps the whole copy and counts what went out in the offset.
    const int32_t remaining = held.size - held.offset;
    DWORD written = 0;
    const BOOL sent =
        remaining > 0
            ? m_port.WriteToOutput(reinterpret_cast<const BYTE*>(held.data.get() + held.offset),
                                   static_cast<DWORD>(remaining), &written)
            : TRUE;
    if (sent && !m_port.m_outcome.SendFailed())
    {
        m_port.m_printDocument.FreeHeldOutput();
        // The page that this output ended was left open when it was held; it closes now, and
        // the open-page step below verifies it.
        if (m_port.m_page.TakePageEnd())
            OutputPath(m_port).AccountPageEnd(m_port.m_page.GetQuantity(), false);
        return true;
    }
    held.offset += static_cast<int32_t>(std::min<DWORD>(written, static_cast<DWORD>(remaining)));
    if (m_port.m_thirdPartyPrinterAccess && m_port.m_outcome.HasSendTimeout() &&
        m_port.IsMonitoringOn())
    {
        ReportThirdPartyTimeout();
        return false;
    }
    if (m_port.RestartConditionHolds())
        m_port.RestartJob();
    ::SetLastError(ERROR_IO_DEVICE);
    return false;
}

PortContext::WriteCall::Step PortContext::WriteCall::SettleOpenPage()
{
    const int32_t quantity = m_port.m_page.GetQuantity();
    if (quantity == 0)
        return Step::GoOn;
    if (m_port.IsVerifyPageCompleteEnabled())
    {
        bool timedOut = false;
        if (!m_port.CheckPagePrinted(&timedOut))
        {
            m_port.m_printDocument.EnableParsing(false);
            return timedOut ? Step::Fail : Step::Wait;
        }
        m_port.m_jobTable.AddPagesVerified(m_port.m_jobId, static_cast<uint32_t>(quantity));
    }
    m_port.m_printDocument.EnableParsing(true);
    m_port.m_page.SetQuantity(0);
    return Step::GoOn;
}

bool PortContext::WriteCall::StartFirstWrite()
{
    if (!m_port.m_marks.IsFirstWrite() || !m_port.IsMonitoringOn())
        return true;
    m_port.m_statusMonitor.SetStatusRequestAllowed(true);
    const bool statusCame = m_port.RequestFreshStatus();
    m_port.m_statusMonitor.SetStatusRequestAllowed(false);
    m_port.m_marks.SetFirstWrite(false);
    m_port.NotifyStatusModule(StatusModuleNotification::FirstWrite);
    if (statusCame)
        return true;
    FailWithNoResponse();
    return false;
}

bool PortContext::WriteCall::PublishStatus()
{
    const PrinterStatus status = m_port.m_statusMonitor.GetPrinterStatus();
    m_port.UpdateStatus(status); // leaves the status's Win32 error as the thread's last error
    if (status.GetSeverity() != StatusSeverity::Error)
        return true;
    m_port.m_statusMonitor.SetStatusRequestAllowed(true);
    return false;
}

PortContext::WriteCall::Step PortContext::WriteCall::SettleParse()
{
    if (!m_port.IsMonitoringOn())
    {
        if (!m_port.m_outcome.SendFailed())
            return Step::GoOn;
        if (m_port.RestartConditionHolds())
            m_port.RestartJob();
        ::SetLastError(ERROR_IO_DEVICE);
        return Step::Fail;
    }
    if (m_port.m_thirdPartyPrinterAccess && m_port.m_outcome.HasSendTimeout())
    {
        ReportThirdPartyTimeout();
        return Step::Fail;
    }
    if (m_port.m_outcome.SendFailed())
    {
        m_port.m_statusMonitor.SetNoResponse();
        if (m_port.RestartConditionHolds())
            m_port.RestartJob();
        ::SetLastError(ERROR_IO_DEVICE);
        return Step::Fail;
    }
    if (m_port.m_outcome.HasPrinterError() && !PublishStatus())
        return Step::Fail;
    return Step::GoOn;
}

void PortContext::WriteCall::ReportThirdPartyTimeout()
{
    // The printer is shared with other senders: ask whether it still answers at all.
    const bool wasAllowed = m_port.m_statusMonitor.IsStatusRequestAllowed();
    m_port.m_statusMonitor.SetStatusRequestAllowed(true);
    const bool statusCame = m_port.RequestFreshStatus();
    m_port.m_statusMonitor.SetStatusRequestAllowed(wasAllowed);
    if (!statusCame)
        FailWithNoResponse();
}

void PortContext::WriteCall::FailWithNoResponse()
{
    m_port.m_statusMonitor.SetNoResponse();
    ::SetLastError(ERROR_IO_DEVICE);
}

BOOL PortContext::WriteCall::SettleJobEnd()
{
    if (m_port.m_statusMonitor.IsQueryAdded())
        return RunQueryPass();
    switch (VerifyJobEnd())
    {
    case JobEnd::Finished:
        m_reported = m_size;
        m_port.m_marks.ClearEndOfJob();
        return TRUE;
    case JobEnd::Wait:
        // The spooler keeps offering the job's last bytes until the printer is ready.
        m_reported = m_skipped;
        return TRUE;
    case JobEnd::Fail:
        break;
    }
    // The same bytes come again; the mark keeps them from the document.
    m_reported = 0;
    m_port.m_marks.SetWriteSkipCount(m_skip);
    return FALSE;
}

BOOL PortContext::WriteCall::RunQueryPass()
{
    StatusMonitor& monitor = m_port.m_statusMonitor;
    if (!monitor.IsRunning())
    {
        // Only the status-monitor thread works a pass off; without it the job would be held
        // for ever.
        monitor.EndQueryPass();
    }
    else if (monitor.StartQueryPass())
    {
        monitor.AdvanceQuery();
        m_port.m_events.SignalQueryWork();
    }
    if (monitor.IsQueryPassRunning())
    {
        m_reported = m_skipped;
        Clock::Sleep(QueryPassPollMs);
        return TRUE;
    }
    m_reported = m_size;
    Clock::Sleep(QueryPassSettleMs);
    {
        ConnectionUse use(m_port.m_connection);
        monitor.SetQueryAdded(false);
    }
    return TRUE; // the mark stays: the next call verifies the end of the job
}

PortContext::WriteCall::JobEnd PortContext::WriteCall::VerifyJobEnd()
{
    if (!m_port.IsMonitoringOn())
        return JobEnd::Finished;
    m_port.m_statusMonitor.SetStatusRequestAllowed(true);
    if (IsSpoolerJobDeleting() || m_port.IsVerifyPageCompleteEnabled() ||
        !m_port.IsMonitoringOn() || !IsJobVerificationDue())
        return JobEnd::Finished;
    if (!m_port.RequestFreshStatus())
    {
        FailWithNoResponse();
        return JobEnd::Fail;
    }
    const PrinterStatus status = m_port.m_statusMonitor.GetPrinterStatus();
    m_port.UpdateStatus(status);
    const bool error = status.GetSeverity() == StatusSeverity::Error;
    if ((m_port.GetStatusModuleCapabilities() & StatusModuleCapability::VerifyJobOnlyForErrors) !=
        0)
        return error ? JobEnd::Fail : JobEnd::Finished;
    if (status.IsReady())
        return JobEnd::Finished;
    return error ? JobEnd::Fail : JobEnd::Wait;
}

bool PortContext::WriteCall::IsSpoolerJobDeleting()
{
    // Exactly "deleting": a job that is also paused, in error or printed still gets verified.
    const Printer printer = Printer::Open(m_port.GetPrinterName(), PRINTER_ALL_ACCESS);
    if (!printer)
        return false;
    const auto job = printer.GetJob<JOB_INFO_2W>(m_port.m_jobId);
    return job && job->Status == JOB_STATUS_DELETING;
}

bool PortContext::WriteCall::IsJobVerificationDue()
{
    if (m_port.IsVerifyJobCompleteEnabled())
        return true;
    return (m_port.GetStatusModuleCapabilities() &
            StatusModuleCapability::VerifyJobWhenQueueHoldsOne) != 0 &&
           m_port.GetSpoolerJobCount() == 1;
}
