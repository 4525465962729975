// The monitor's conversation with the printer: a poll inside a short port document, the status
// request that the driver's status module builds, the answer read in chunks and parsed by the
// module, and the publishing of every status the monitor decides on.
#include "core/base/Clock.h"
#include "core/sync/OSynchronizer.h"
#include "portmon/PortContext.h"
#include "portmon/connection/Connection.h"
#include "status/StatusCode.h"
#include "status/StatusMonitor.h"
#include "status/StatusPath.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr DWORD SendRetryMs = 100;
constexpr DWORD ReadRetryMs = 100;
// A parallel port needs a moment between the request and the first read of its answer.
constexpr DWORD ParallelSettleMs = 100;

// The status capabilities that lie beside the print port.
constexpr uint32_t StatusPortBesidePrintPort =
    StatusModuleCapability::StatusPortPlusOne | StatusModuleCapability::StatusPortPlusTwo;

bool IsOffline(Connection& connection)
{
    return connection.GetStatus(ConnectionStatus::Offline) != 0;
}

// A use of the connection that TryAcquire won; released when the poll is done with it.
class AcquiredConnection
{
public:
    explicit AcquiredConnection(Connection& connection) noexcept
        : m_connection(connection)
    {
    }
    ~AcquiredConnection() { m_connection.Release(); }
    AcquiredConnection(const AcquiredConnection&) = delete;
    AcquiredConnection& operator=(const AcquiredConnection&) = delete;

private:
    Connection& m_connection;
};

} // namespace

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

template <typename Change>
PrinterStatus StatusMonitor::ChangeStatus(Change&& change)
{
    // Changed on a copy: the cleaning reminders and the module fill a status's fields directly,
    // which readers of the current status must not see half done.
    PrinterStatus status(StatusCode::Ready);
    {
        OScopedLock lock(m_statusLock);
        status = m_currentStatus;
    }
    change(status);
    OScopedLock lock(m_statusLock);
    m_currentStatus = status;
    return status;
}

void StatusMonitor::Publish(const PrinterStatus& status, bool signal)
{
    m_port->UpdateStatus(status);
    if (signal)
        m_port->GetStatusEvents().SignalStatusPublished();
}

void StatusMonitor::PublishCurrentStatus(bool signal)
{
    PrinterStatus status(StatusCode::Ready);
    {
        OScopedLock lock(m_statusLock);
        status = m_currentStatus;
    }
    Publish(status, signal);
}

void StatusMonitor::SetNoResponse()
{
    // The write path sets it too; the lock keeps each change together with its publication.
    OScopedLock lock(m_statusSetLock);
    const PrinterStatus status = ChangeStatus([](PrinterStatus& s) {
        s.Reset();
        s.SetCode(StatusCode::NoResponse);
    });
    Publish(status, false);
}

void StatusMonitor::SetReady()
{
    OScopedLock lock(m_statusSetLock);
    const PrinterStatus status = ChangeStatus([this](PrinterStatus& s) {
        s.SetCode(StatusCode::Ready);
        m_odometerCache.AddCleaningStatusCode(m_cleaning, s);
    });
    Publish(status, true);
}

void StatusMonitor::SetCommunicationError()
{
    OScopedLock lock(m_statusSetLock);
    bool changed = false;
    const PrinterStatus status = ChangeStatus([&](PrinterStatus& s) {
        const PrinterStatus before(s);
        s.SetCode(StatusCode::CommunicationError);
        m_odometerCache.AddCleaningStatusCode(m_cleaning, s);
        changed = s != before;
    });
    if (changed)
        Publish(status, true);
}

bool StatusMonitor::RunPollCycle(bool monitoringOn, bool pollStatus)
{
    PortContext& port = *m_port;
    Connection* connection = port.GetConnection();
    if (connection == nullptr)
        return false;
    OScopedLock portLock(port.GetPortLock());
    // The print path holds the connection: the status waits for the next turn.
    if (!connection->TryAcquire())
        return false;
    {
        AcquiredConnection use(*connection);
        const bool network = connection->IsNetworkType();
        DOC_INFO_1W info{const_cast<wchar_t*>(L"Status Monitor"), nullptr, nullptr};
        if (!port.StartDocW(0, 1, reinterpret_cast<BYTE*>(&info), DocumentOrigin::StatusPoll))
        {
            if ((network || connection->GetType() == ConnectionType::USB) && monitoringOn)
                SetNoResponse();
            return false;
        }
        const uint32_t capabilities = port.GetMonitorInterface().GetCapabilities();
        const bool switched =
            network && (capabilities & StatusPortBesidePrintPort) != 0 &&
            (capabilities & StatusModuleCapability::SeparateStatusConnection) == 0;
        if (switched)
        {
            connection->Close();
            connection->OpenForStatus();
        }
        port.InitializeCustomPrinterInterface(ProtocolSetUpWait::SkipWhenBusy);
        m_queries.ProcessQueries(port);

        bool asked = false;
        if (IsQueryPassRunning())
            RunQueryPass();
        else if (pollStatus)
        {
            TakeResetPending();
            asked = RequestStatus(*connection);
        }

        if (switched)
        {
            connection->Close();
            connection->Open();
        }
        else if (asked && GetPrinterStatus().IsNoResponse())
            connection->Reopen();
    }
    port.EndDoc(false);
    return true;
}

void StatusMonitor::PollPortStatus(bool /*unused*/)
{
    PortContext& port = *m_port;
    Connection* connection = port.GetStatusConnection();
    if (connection == nullptr)
        connection = port.GetConnection();
    if (connection == nullptr)
        return;
    const bool opened =
        connection->IsNetworkType() ? connection->OpenForStatus() : connection->Open();
    if (!opened)
    {
        SetNoResponse();
        return;
    }
    TakeResetPending();
    RequestStatus(*connection);
    const bool disconnect = (port.GetMonitorInterface().GetCapabilities() &
                             StatusModuleCapability::DisconnectAfterPoll) != 0;
    if (disconnect || GetPrinterStatus().IsNoResponse())
        connection->CloseNow();
    else
        connection->Close();
}

bool StatusMonitor::RequestStatus(Connection& connection)
{
    MonitorInterface& module = m_port->GetMonitorInterface();
    // While a job's data flow the printer is asked only over a separate status connection, or
    // when the write path wants a status.
    if (!m_statusRequestAllowed &&
        (module.GetCapabilities() & StatusModuleCapability::SeparateStatusConnection) == 0)
        return false;
    if (IsOffline(connection))
    {
        SetNoResponse();
        return true;
    }
    PaceWithinJob();
    m_lastStatusRequest = Clock::Ticks();

    if (module.HasDirectStatus() && module.GetDirectStatus())
    {
        m_statusParsed = true;
        OScopedLock lock(m_statusSetLock);
        Publish(ChangeStatus([&](PrinterStatus& s) { module.GetPrinterStatus(s); }), true);
        return true;
    }

    const bool com = connection.GetType() == ConnectionType::COM;
    if (SendStatusRequest(connection))
    {
        // A printer that has never answered a status request is not reported as silent.
        if (!ReadStatusResponse(connection) && (com || IsKnownBidirectional()))
            SetNoResponse();
        return true;
    }
    if (com || IsOffline(connection))
        SetNoResponse();
    return true;
}

void StatusMonitor::PaceWithinJob()
{
    // Inside a job the printer is asked once per polling interval at most, counted from the
    // later of the last request and the last output when verification needs the printer's view
    // of the latest data.
    if (m_jobActive != 1 || m_port->GetJobMarks().IsFirstWrite())
        return;
    const uint64_t now = Clock::Ticks();
    const uint64_t elapsed = now - m_lastStatusRequest;
    const auto interval = static_cast<uint64_t>(std::max(GetPollingInterval(), 0));
    uint64_t rest = elapsed >= interval ? 0 : interval - elapsed;
    const uint64_t lastOutput = m_lastOutput;
    if (!m_queryAdded && lastOutput != 0 &&
        (m_port->IsVerifyPageCompleteEnabled() ||
         (m_port->IsVerifyJobCompleteEnabled() && m_port->GetJobMarks().IsJobDataComplete())))
    {
        const uint64_t since = now - lastOutput;
        if (since < interval && since < elapsed)
            rest = interval - since;
    }
    if (rest != 0)
        PauseUnlessStopping(static_cast<DWORD>(rest));
}

bool StatusMonitor::SendStatusRequest(Connection& connection)
{
    MonitorInterface& module = m_port->GetMonitorInterface();
    const ByteBuffer request = module.BuildStatusRequest();
    if (request.empty())
        return false;
    // The module may look at what was sent on its behalf while it parses the answer.
    module.SetLastSent(request.data(), request.size(), nullptr);
    module.Notify(StatusModuleNotification::StatusRequestBuilt);
    StatusPath path(*m_port, &connection);
    path.NotifyProtocolModule(ProtocolNotify::StatusRequestSending);
    if (IsOffline(connection))
        return false;
    return WriteStatusRequest(path, request);
}

bool StatusMonitor::WriteStatusRequest(StatusPath& path, const ByteBuffer& request)
{
    Connection& connection = *path.GetConnection();
    const uint64_t start = Clock::Ticks();
    for (;;)
    {
        DWORD written = 0;
        // A write that succeeds ends the attempts; the count it reports is the module's affair.
        if (path.Write(request.data(), request.size(), written))
        {
            if (connection.GetType() == ConnectionType::Parallel)
                Clock::Sleep(ParallelSettleMs);
            return true;
        }
        if (IsOffline(connection))
            return false;
        if (HasTimedOut(start, GetSendTimeout()))
            return false;
        if (!PauseUnlessStopping(SendRetryMs))
            return false;
    }
}

bool StatusMonitor::ReadStatusResponse(Connection& connection)
{
    MonitorInterface& module = m_port->GetMonitorInterface();
    StatusPath path(*m_port, &connection);
    ClearReceived();
    uint64_t reference = Clock::Ticks();
    BYTE chunk[ChunkSize];
    DWORD read = 0;
    for (;;)
    {
        if (!path.Read(chunk, ChunkSize, read) || read == 0)
        {
            if (m_received == 0)
                module.Notify(StatusModuleNotification::NothingReceived);
            // A read that fails at once would otherwise be repeated without a pause; a stop
            // ends the wait for the answer.
            if (!PauseUnlessStopping(ReadRetryMs) || IsOffline(connection))
                return false;
            if (Clock::Ticks() - reference > m_responseTimeoutInUse)
                return false;
            continue;
        }
        reference = Clock::Ticks();
        AppendReceived(chunk, read);
        if (ParseReceived())
            break;
        // A printer that never stops sending must not keep the port from closing.
        if (m_stopRequested)
            return false;
    }
    PublishCurrentStatus(false);
    // A full last chunk leaves the answer open: more of it may follow in the next read.
    if (read == ChunkSize)
        return true;
    FinishAnswer(path);
    return true;
}

bool StatusMonitor::ParseReceived()
{
    MonitorInterface& module = m_port->GetMonitorInterface();
    bool parsed = false;
    while (m_received > 0)
    {
        const int32_t consumed = module.ParseStatus(m_receiveBuffer.data(), m_received);
        if (module.GetStatusFlags() != 0 && !IsKnownBidirectional())
            SetKnownBidirectional();
        if (consumed < 1)
            break;
        parsed = true;
        m_statusParsed = true;
        {
            OScopedLock lock(m_statusSetLock);
            ChangeStatus([&](PrinterStatus& s) { module.GetPrinterStatus(s); });
        }
        int32_t size = -1;
        uint32_t freeSpace = 0;
        module.GetInputBufferReport(size, freeSpace);
        m_port->GetInputBufferMeter().Set(static_cast<uint32_t>(size),
                                          static_cast<int32_t>(freeSpace));
        // The module never reports more than it was given; the rest is the next block.
        const auto taken = std::min(static_cast<uint32_t>(consumed), m_received);
        std::memmove(m_receiveBuffer.data(), m_receiveBuffer.data() + taken, m_received - taken);
        m_received -= taken;
    }
    return parsed;
}

void StatusMonitor::FinishAnswer(StatusPath& path)
{
    MonitorInterface& module = m_port->GetMonitorInterface();
    module.Notify(StatusModuleNotification::StatusAnswerComplete);
    path.NotifyProtocolModule(ProtocolNotify::StatusAnswerComplete);
    module.ClearLastSent();
    m_port->GetStatusEvents().SignalStatusPublished();
}
