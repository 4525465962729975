// The interactive query pass: the commands that a job's "/query" elements handed in go to the
// printer one per poll cycle, and each answer is kept for clients to read while the job waits.
// The steps are touched only under the query-pass lock; sending and receiving work on copies
// outside it, inside the poll cycle that holds the port lock and the connection's semaphore.
#include "status/StatusMonitor.h"

#include "core/base/Clock.h"
#include "core/sync/OSynchronizer.h"
#include "portmon/PortContext.h"
#include "portmon/connection/Connection.h"
#include "status/StatusCode.h"
#include "status/StatusPath.h"

#include <cstring>
#include <new>

namespace
{

constexpr DWORD SendRetryPauseMs = 100;
constexpr const char* QueryingText = "Querying";
constexpr const char* ReceivingText = "Receiving";

} // namespace

void StatusMonitor::AddQueryProperties(std::unique_ptr<QueryProperties> step)
{
    m_queryProperties.push_back(std::move(step));
}

int32_t StatusMonitor::GetQueryPropertiesCount() const
{
    OScopedLock lock(m_queryLock);
    return static_cast<int32_t>(m_queryProperties.size());
}

const QueryProperties* StatusMonitor::GetQueryProperties(int32_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_queryProperties.size())
        return nullptr;
    return m_queryProperties[static_cast<size_t>(index)].get();
}

const OString& StatusMonitor::GetQueryPropertiesString(int32_t index) const
{
    static const OString none;
    const QueryProperties* step = GetQueryProperties(index);
    return step != nullptr ? step->name : none;
}

OString StatusMonitor::GetQueryStateText() const
{
    OScopedLock lock(m_queryLock);
    return m_queryStateText;
}

bool StatusMonitor::IsQueryStateFinal() const noexcept
{
    const int32_t state = m_queryState;
    return state == QueryState::Failed || state == QueryState::Cancelled;
}

bool StatusMonitor::StartQueryPass()
{
    OScopedLock lock(m_queryLock);
    if (m_queryPassRunning || m_responsesStored != 0)
        return false;
    m_queryPassRunning = true;
    m_currentQuery = -1;
    m_bytesReceived = 0;
    m_bytesSent = 0;
    return true;
}

bool StatusMonitor::IsQueryPassRunning() const
{
    OScopedLock lock(m_queryLock);
    return m_queryPassRunning;
}

void StatusMonitor::EndQueryPass()
{
    OScopedLock lock(m_queryLock);
    m_queryPassRunning = false;
}

void StatusMonitor::AdvanceQuery()
{
    OScopedLock lock(m_queryLock);
    ++m_currentQuery;
    const int32_t count = static_cast<int32_t>(m_queryProperties.size());
    if (IsQueryStateFinal() || m_currentQuery >= count)
    {
        m_queryPassRunning = false;
        m_currentQuery = count - 1;
        return;
    }
    m_queryStateText = QueryingText;
    m_queryState = QueryState::Running;
}

void StatusMonitor::StoreQueryResponse()
{
    OScopedLock lock(m_queryLock);
    // A job start may have cleared the steps while the answer was read; it has no step to go
    // to then, and the next job's pass must still find no response stored.
    const int32_t index = m_currentQuery;
    if (GetQueryProperties(index) == nullptr)
        return;
    ++m_responsesStored;
    ByteBuffer& response = m_queryProperties[static_cast<size_t>(index)]->response;
    if (!response.Assign(m_receiveBuffer.data(), m_received))
        throw std::bad_alloc();
}

void StatusMonitor::ClearQueryProperties()
{
    OScopedLock lock(m_queryLock);
    m_queryProperties.clear();
    m_queryPassRunning = false;
    m_currentQuery = 0;
    m_responsesStored = 0;
    m_bytesReceived = 0;
    m_bytesSent = 0;
}

void StatusMonitor::AppendReceived(const BYTE* bytes, uint32_t count)
{
    if (m_received + count > m_receiveBuffer.size())
        m_receiveBuffer.resize(m_received + ChunkSize);
    std::memcpy(m_receiveBuffer.data() + m_received, bytes, count);
    m_received += count;
}

bool StatusMonitor::PauseAfterEmptyRead()
{
    if (m_stopRequested)
        return false;
    Clock::Sleep(SendRetryPauseMs);
    return !m_stopRequested;
}

void StatusMonitor::RunQueryPass()
{
    if (IsQueryStateFinal())
    {
        EndQueryPass();
        return;
    }
    // The write path starts the pass and then moves it to its first step, outside the lock: a
    // poll that comes in between finds no step yet, and must not take that for the pass's end.
    if (m_currentQuery < 0)
        return;
    Connection* connection = m_port->GetConnection();
    if (connection != nullptr && connection->GetStatus(ConnectionStatus::Offline) != 0)
    {
        // Not published: the step is tried again once the printer answers, and the loop waits a
        // polling interval meanwhile.
        OScopedLock lock(m_statusLock);
        m_currentStatus.SetCode(StatusCode::NoResponse);
        return;
    }
    if (!SendQueryCommand())
    {
        EndQueryPass();
        return;
    }
    if (ReceiveQueryResponse())
        return;
    if (IsQueryStateFinal())
        return; // cancelled meanwhile: the next cycle ends the pass
    m_queryState = QueryState::Failed;
    StoreQueryResponse(); // what came so far stays readable
    AdvanceQuery();
}

bool StatusMonitor::SendQueryCommand()
{
    StatusPath path(*m_port);
    ByteBuffer command;
    {
        OScopedLock lock(m_queryLock);
        const QueryProperties* step = GetQueryProperties(m_currentQuery);
        if (IsQueryStateFinal() || step == nullptr)
            return false;
        if (!command.Assign(step->command.data(), step->command.size()))
            throw std::bad_alloc();
        m_queryStateText = QueryingText;
    }

    MonitorInterface& module = m_port->GetMonitorInterface();
    if (module.GetVersion() == 2)
    {
        module.SetLastSent(command.data(), command.size(), nullptr);
        module.Notify(StatusModuleNotification::QueryCommandSending);
    }
    if (command.empty())
        return true; // a step without a command only reads

    const uint64_t start = Clock::Ticks();
    for (;;)
    {
        DWORD written = 0;
        if (path.Write(command.data(), command.size(), written))
        {
            m_bytesSent += written;
            return true;
        }
        // A network printer may have dropped the connection: a new one is tried at once.
        const bool reopened = path.IsNetwork() && path.GetConnection()->Open();
        if (HasTimedOut(start, GetSendTimeout()) || m_stopRequested)
            return false;
        if (!reopened)
            Clock::Sleep(SendRetryPauseMs);
    }
}

bool StatusMonitor::ReceiveQueryResponse()
{
    StatusPath path(*m_port);
    ClearReceived();
    const uint64_t start = Clock::Ticks();
    {
        OScopedLock lock(m_queryLock);
        if (IsQueryStateFinal() || m_queryProperties.empty())
            return false;
        m_queryStateText = ReceivingText;
    }

    MonitorInterface& module = m_port->GetMonitorInterface();
    QueryRating rating = QueryRating::None;
    BYTE chunk[ChunkSize];
    for (;;)
    {
        DWORD read = 0;
        if (path.Read(chunk, ChunkSize, read) && read > 0)
        {
            AppendReceived(chunk, read);
            m_bytesReceived += read;
            rating = RateQueryAnswer(module, m_receiveBuffer.data(), m_received);
            if (rating == QueryRating::Failed)
                return false;
            if (rating == QueryRating::Complete)
                break;
            // The time-out counts from the start of the read, not from the last bytes: a
            // printer that keeps sending an answer rated as unfinished is not read for ever.
            if ((rating == QueryRating::MoreToCome && HasTimedOut(start, GetResponseTimeout())) ||
                m_stopRequested)
                return false;
            continue;
        }

        if (m_received == 0)
            module.Notify(StatusModuleNotification::NothingReceived);
        if (m_received > 0 && rating == QueryRating::None)
            break;
        if (HasTimedOut(start, GetResponseTimeout()) || !PauseAfterEmptyRead())
            return false;
    }

    module.Notify(StatusModuleNotification::QueryAnswerComplete);
    if (module.GetVersion() == 2)
        module.ClearLastSent();
    StoreQueryResponse();
    AdvanceQuery();
    return true;
}
