// The print document's output on its way to the printer: the default handler that sends each
// piece of top-level text and closes the pages that "/page" marked, the send of one block in
// pieces and attempts, the pacing by the printer's input buffer, and the wait for a page to
// count as printed.
#include "portmon/PortOutputPath.h"

#include "core/base/Clock.h"
#include "core/log/OEventLog.h"
#include "core/spooler/Printer.h"
#include "portmon/ConnectionUse.h"
#include "portmon/Odometer.h"
#include "portmon/PrintCodeRecording.h"
#include "portmon/connection/Connection.h"
#include "portmon/connection/CustomPrinterInterface.h"
#include "status/joblog/JobLogger.h"

#include <algorithm>

namespace
{

// One connection write carries at most this much; a larger block goes in pieces.
constexpr DWORD MaxConnectionWrite = 0x40000;

// An attempt that moved no byte waits this long before the next one, so that a stalled printer
// is not asked again in a tight loop.
constexpr DWORD NoProgressPauseMs = 100;

// A block that finds too little room in the printer's input buffer waits this long and is then
// held for the next write call.
constexpr DWORD InputBufferPauseMs = 100;

// The level of the page-verification lines in the port log.
constexpr uint32_t PageCheckLogLevel = 0x80;

const char* PrintedText(bool printed)
{
    return printed ? "true" : "false";
}

} // namespace

bool PortContext::HandleOutput(ZARP_Document* document, void* context)
{
    if (document != nullptr && context != nullptr)
        OutputPath(*static_cast<PortContext*>(context)).SendDocumentOutput(*document);
    // Text that the printer did not take is held, not refused: the document must not offer it
    // again.
    return true;
}

void PortContext::OutputPath::SendDocumentOutput(ZARP_Document& document)
{
    ZARP_Buffer& output = document.GetCurrentBuffer();
    const bool discarded = IsOutputDiscarded();
    if (!discarded && output.Length() > 0)
    {
        DWORD written = 0;
        const auto length = static_cast<DWORD>(output.Length());
        m_port.WriteToOutput(reinterpret_cast<const BYTE*>(output.Data()), length, &written);
        if (written < length)
        {
            if (!m_port.m_marks.IsOutputSuppressed() && !IsOutputDiscarded())
                document.HoldOutput(output.Data() + written,
                                    static_cast<int32_t>(length - written));
            // The page closes once its last bytes are out.
            return;
        }
    }
    ClosePage(document, discarded);
}

bool PortContext::OutputPath::IsOutputDiscarded()
{
    return m_port.m_cancelCheck.IsCancelled() || m_port.RestartConditionHolds();
}

void PortContext::OutputPath::ClosePage(ZARP_Document& document, bool discarded)
{
    const int32_t quantity = m_port.m_page.GetQuantity();
    if (m_port.m_page.TakePageEnd())
        AccountPageEnd(quantity, discarded);
    if (quantity == 0)
    {
        document.EnableParsing(true);
        return;
    }
    m_port.m_statusMonitor.StampLastOutput();
    if (!m_port.IsVerifyPageCompleteEnabled())
        return; // the next write clears the quantity
    bool timedOut = false;
    const bool printed = m_port.CheckPagePrinted(&timedOut);
    if (!discarded && !printed)
    {
        // The page stays open; the document waits until a later write sees it printed.
        document.EnableParsing(false);
        return;
    }
    if (!discarded)
        m_port.m_jobTable.AddPagesVerified(m_port.m_jobId, static_cast<uint32_t>(quantity));
    m_port.m_page.SetQuantity(0);
    document.EnableParsing(true);
}

void PortContext::OutputPath::AccountPageEnd(int32_t quantity, bool discarded)
{
    const bool counted = quantity != 0 && !discarded;
    if (m_port.IsMonitoringOn())
    {
        m_port.NotifyStatusModule(StatusModuleNotification::PageEnd);
        if (counted)
        {
            if (auto record = m_port.m_jobTable.FindAndLock(m_port.m_jobId))
                record->pagesSent += static_cast<uint32_t>(quantity);
        }
    }
    if (counted)
    {
        m_port.UpdatePageOdometer();
        m_port.GetJobLogger().LogEvent(JobEventId::PageEnd, OString("Page End"));
    }
    m_port.GetJobLogger().SetPageInProgress(false);
    m_port.GetJobLogger().WritePageRecords(quantity);
}

BOOL PortContext::WriteToOutput(const BYTE* data, DWORD size, DWORD* written)
{
    if (data == nullptr || size == 0 || written == nullptr || m_marks.IsOutputSuppressed())
        return FALSE;
    if (!WaitForInputBufferSpace(size, written))
        return FALSE;
    Connection* connection = m_connection;
    if (connection == nullptr)
    {
        // A write that reaches the port before its connection exists cannot get through.
        *written = 0;
        m_outcome.SetPortError();
        return FALSE;
    }

    ConnectionUse use(*connection);
    DWORD total = 0;
    bool result = false;
    if (!m_cancelCheck.IsCancelled())
        result = OutputPath(*this).RunSendAttempts(*connection, data, size, total);
    // What went out takes up room until the printer reports again. Counted here, while the
    // semaphore keeps the status poll off the connection, so that a report that was asked for
    // before these bytes went out cannot wipe them from the count.
    if ((GetStatusModuleCapabilities() & StatusModuleCapability::ReportsInputBufferSpace) != 0)
        m_inputBuffer.ReduceFreeSpace(total);
    *written = total;
    GetPrintCodeRecording().Capture(data, total);
    GetJobLogger().AddOutputBytes(total);
    return result ? TRUE : FALSE;
}

bool PortContext::OutputPath::RunSendAttempts(Connection& connection, const BYTE* data, DWORD size,
                                              DWORD& total)
{
    const bool viaModule = m_port.m_protocol.IsReady() &&
                           (m_port.m_protocol.GetCapabilities() & ProtocolCapability::PrintData);
    uint64_t lastProgress = Clock::Ticks();
    bool result = false;
    for (;;)
    {
        // An aborted connection fails every attempt at once; only its own word ends them.
        if (connection.GetStatus(ConnectionStatus::Offline) != 0 || !connection.IsAvailable())
        {
            m_port.m_outcome.SetPortError();
            return false;
        }
        DWORD count = 0;
        result = viaModule ? SendThroughModule(data + total, size - total, count)
                           : SendThroughConnection(connection, data + total, size - total, count);
        count = std::min(count, size - total);
        total += count;
        if (count > 0)
            m_port.m_marks.SetDataWritten();

        if (result && count > 0)
        {
            lastProgress = Clock::Ticks();
        }
        else if (!result)
        {
            if (m_port.m_thirdPartyPrinterAccess)
            {
                m_port.m_outcome.SetSendTimeout();
                return false;
            }
            if (!connection.RetryOnSendFailure())
            {
                // Such a port never gives up by itself; the mark lets the job be restarted.
                m_port.m_outcome.SetSendTimeout();
            }
            else if (m_port.m_cancelCheck.IsCancelled())
            {
                return false;
            }
            else if (SendTimeoutPassed(lastProgress))
            {
                m_port.m_outcome.SetSendTimeout();
                return false;
            }
        }
        else if (SendTimeoutPassed(lastProgress))
        {
            // A printer that keeps accepting nothing is as stuck as one that refuses.
            m_port.m_outcome.SetSendTimeout();
            return false;
        }

        if (total >= size || m_port.m_cancelCheck.IsCancelled())
            return result;
        if (count == 0)
            Clock::Sleep(NoProgressPauseMs);
    }
}

bool PortContext::OutputPath::SendTimeoutPassed(uint64_t since)
{
    const int32_t timeout = m_port.m_statusMonitor.GetSendTimeout();
    return Clock::Ticks() - since > static_cast<uint64_t>(std::max(timeout, 0));
}

bool PortContext::OutputPath::SendThroughConnection(Connection& connection, const BYTE* data,
                                                    DWORD size, DWORD& count)
{
    count = 0;
    while (count < size)
    {
        const DWORD piece = std::min(size - count, MaxConnectionWrite);
        DWORD pieceWritten = 0;
        const bool ok = connection.Write(data + count, piece, &pieceWritten);
        pieceWritten = std::min(pieceWritten, piece);
        count += pieceWritten;
        if (!ok)
            return false;
        // The next piece must start behind the last byte taken, not behind the piece offered;
        // the next attempt goes on from there.
        if (pieceWritten < piece)
            return true;
    }
    return true;
}

bool PortContext::OutputPath::SendThroughModule(const BYTE* data, DWORD size, DWORD& count)
{
    // Without the module's lock: a poll sets the module up only while it holds the connection's
    // semaphore, as this send does, and a job's start and the port's close, which set it up and
    // release it, come between the spooler's writes.
    count = 0;
    return m_port.GetCustomPrinterInterface().Write(data, size, count);
}

bool PortContext::WaitForInputBufferSpace(DWORD size, DWORD* written)
{
    const InputBufferMeter::Reading reading = m_inputBuffer.Get();
    // A block as large as the printer's whole buffer would never find room; it goes unpaced, and
    // the line's own flow control holds it back.
    const bool paced =
        m_page.HasMarkup() &&
        (GetStatusModuleCapabilities() & StatusModuleCapability::ReportsInputBufferSpace) != 0 &&
        (reading.size == InputBufferMeter::SizeNotReported || reading.size > size) &&
        IsMonitoringOn();
    if (!paced)
        return true;
    if (static_cast<int64_t>(size) > reading.freeSpace)
    {
        m_statusMonitor.SetStatusRequestAllowed(true);
        const bool statusCame = RequestFreshStatus();
        m_statusMonitor.SetStatusRequestAllowed(false);
        if (!statusCame)
        {
            if (written != nullptr)
                *written = 0;
            m_outcome.SetSendTimeout();
            return false;
        }
        if (m_statusMonitor.GetPrinterStatus().GetSeverity() == StatusSeverity::Error)
        {
            m_outcome.SetPrinterError();
            return false;
        }
        if (static_cast<int64_t>(size) > m_inputBuffer.Get().freeSpace)
        {
            Clock::Sleep(InputBufferPauseMs);
            return false;
        }
    }
    // The block's room is taken from the count once it has gone out (WriteToOutput).
    return true;
}

bool PortContext::CheckPagePrinted(bool* timedOut)
{
    bool ignored = false;
    bool& timeout = timedOut != nullptr ? *timedOut : ignored;
    m_statusMonitor.SetStatusRequestAllowed(true);
    if (!RequestFreshStatus())
    {
        m_statusMonitor.SetStatusRequestAllowed(false);
        timeout = true;
        m_statusMonitor.SetNoResponse();
        ::SetLastError(ERROR_IO_DEVICE);
        LOG_AT(m_log, PageCheckLogLevel, "Set timeout. Returning page printed:%s. JobId: 0x%08X",
               PrintedText(false), static_cast<unsigned>(m_jobId));
        return false;
    }
    m_statusMonitor.SetStatusRequestAllowed(false);
    timeout = false;
    const PrinterStatus status = m_statusMonitor.GetPrinterStatus();
    UpdateStatus(status);
    const bool printed = status.IsReady();
    LOG_AT(m_log, PageCheckLogLevel, "Returning page printed:%s. Status: %s. JobId: 0x%08X",
           PrintedText(printed), GetStatusText(status, StatusTextFlag::DashList),
           static_cast<unsigned>(m_jobId));
    return printed;
}

bool PortContext::RequestFreshStatus()
{
    if (!IsMonitoringOn())
        return true; // nothing watches the printer: what is known counts as fresh
    m_events.ResetStatusPublished();
    m_events.SignalStatusWanted();
    const int32_t timeout = m_statusMonitor.GetResponseTimeout();
    return m_events.WaitForStatusPublished(static_cast<DWORD>(std::max(timeout, 0)));
}

bool PortContext::FlushPendingOutput()
{
    ByteBuffer pending;
    m_printDocument.TakePendingOutput(pending);
    if (pending.empty() || m_marks.IsOutputSuppressed())
        return true;
    if (OutputPath(*this).IsOutputDiscarded())
        return true; // a cancelled or restarted job sends nothing more
    DWORD written = 0;
    WriteToOutput(reinterpret_cast<const BYTE*>(pending.data()), pending.size(), &written);
    if (written < pending.size())
        return false; // the caller reports it
    // A page whose text was held is counted with it; the job ends, so nothing is verified.
    if (m_page.TakePageEnd())
        OutputPath(*this).AccountPageEnd(m_page.GetQuantity(), false);
    return true;
}
