#include "status/QueryQueue.h"

#include "core/base/Clock.h"
#include "core/sync/OSynchronizer.h"
#include "portmon/PortContext.h"
#include "portmon/connection/Connection.h"
#include "status/ResponsePattern.h"
#include "status/StatusMonitor.h"
#include "status/StatusPath.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <string>
#include <string_view>

namespace
{

// Finished requests stay readable this long after their last change.
constexpr uint64_t FinishedLifetimeMs = 600000;
constexpr DWORD SendRetryPauseMs = 100;
constexpr uint32_t ChunkSize = StatusMonitor::ChunkSize;

constexpr std::string_view WriteOff = "write=false;";
constexpr std::string_view ReadOff = "read=false;";

constexpr const char* StatusNames[] = {"Pending", "Active", "Complete", "Cancelled", "Failed"};

// Control bytes of printer languages, named so that a dump stays one readable line.
struct NamedByte
{
    char byte;
    const char* name;
};
constexpr NamedByte NamedBytes[] = {
    {'\r', "[CR]"},    {'\n', "[LF]"},    {'\x01', "[SOH]"},
    {'\x02', "[STX]"}, {'\x03', "[ETX]"}, {'\x05', "[ENQ]"},
};

void CopyBytes(ByteBuffer& to, const ByteBuffer& from)
{
    if (!to.Assign(from.data(), from.size()))
        throw std::bad_alloc();
}

bool IsFinished(QueryStatus status)
{
    return status == QueryStatus::Complete || status == QueryStatus::Cancelled ||
           status == QueryStatus::Failed;
}

bool IsDue(const QueryRequest& request, uint64_t now)
{
    return request.status == QueryStatus::Pending && request.nextRun <= now;
}

bool HasOption(const QueryRequest& request, std::string_view option)
{
    return std::string_view(request.options.GetNarrowText()).find(option) != std::string_view::npos;
}

std::string Utf8Of(const OString& text)
{
    OString copy = text;
    copy.SetCodePage(CodePage::Utf8);
    return copy.GetNarrowText();
}

// The bytes as narrow text: a zero byte ends them.
std::string_view NarrowTextOf(const ByteBuffer& bytes)
{
    const auto* begin = reinterpret_cast<const char*>(bytes.data());
    const auto* end = std::find(begin, begin + bytes.size(), '\0');
    return {begin, static_cast<size_t>(end - begin)};
}

std::string ShowControlBytes(std::string_view text)
{
    std::string shown;
    for (const char c : text)
    {
        const auto named = std::find_if(std::begin(NamedBytes), std::end(NamedBytes),
                                        [c](const NamedByte& entry) { return entry.byte == c; });
        if (named != std::end(NamedBytes))
            shown += named->name;
        else
            shown += c;
    }
    return shown;
}

class ResponseReader
{
public:
    ResponseReader(QueryQueue& queue, PortContext& port, const QueryRequest& request)
        : m_queue(queue)
        , m_port(port)
        , m_path(port)
        , m_pattern(request.responsePattern)
    {
    }

    StatusPath& Path() noexcept { return m_path; }

    // Reads until the answer is finished; false on a failure, a time-out, a cancel or a stop.
    bool Collect()
    {
        StatusMonitor& monitor = m_port.GetStatusMonitor();
        const uint64_t start = Clock::Ticks();
        QueryRating rating = QueryRating::None;
        BYTE chunk[ChunkSize];
        for (;;)
        {
            if (m_queue.IsCancelled() || monitor.IsStopRequested())
                return false;
            DWORD read = 0;
            if (m_path.Read(chunk, ChunkSize, read) && read > 0)
            {
                if (!m_collected.Append(chunk, read))
                    throw std::bad_alloc();
                rating = Rate(read);
                if (rating == QueryRating::Failed)
                    return false;
                if (rating != QueryRating::Complete && !m_queue.IsCancelled())
                    continue;
            }
            else
            {
                if (m_collected.empty())
                    m_port.GetMonitorInterface().Notify(StatusModuleNotification::NothingReceived);
                if (!m_collected.empty() && rating == QueryRating::None)
                    return true;
                // A printer that fails every read at once is not asked again without a pause.
                if (StatusMonitor::HasTimedOut(start, monitor.GetResponseTimeout()) ||
                    !monitor.PauseAfterEmptyRead())
                    return false;
                continue;
            }
            if (!m_collected.empty() && rating == QueryRating::None)
                return true;
            if (rating == QueryRating::Complete)
                return true;
            if (StatusMonitor::HasTimedOut(start, monitor.GetResponseTimeout()))
                return false;
        }
    }

    ByteBuffer TakeCollected() noexcept { return std::move(m_collected); }

private:
    QueryRating Rate(DWORD lastRead)
    {
        if (!m_pattern.IsEmpty())
            return m_pattern.Matches(m_collected) ? QueryRating::Complete : QueryRating::MoreToCome;
        if (m_path.IsCustom())
            return lastRead < ChunkSize ? QueryRating::Complete : QueryRating::MoreToCome;
        return RateQueryAnswer(m_port.GetMonitorInterface(), m_collected.data(),
                               m_collected.size());
    }

    QueryQueue& m_queue;
    PortContext& m_port;
    StatusPath m_path;
    ResponsePattern m_pattern;
    ByteBuffer m_collected;
};

} // namespace

// --- QueryRequest ---------------------------------------------------------------------------

QueryRequest::QueryRequest(const QueryRequest& other)
    : id(other.id)
    , name(other.name)
    , queryId(other.queryId)
    , queryName(other.queryName)
    , responsePattern(other.responsePattern)
    , options(other.options)
    , lastChange(other.lastChange)
    , sendTimeout(other.sendTimeout)
    , receiveStartTimeout(other.receiveStartTimeout)
    , receiveIntervalTimeout(other.receiveIntervalTimeout)
    , status(other.status)
    , nextRun(other.nextRun)
    , repeatInterval(other.repeatInterval)
    , expiry(other.expiry)
{
    CopyBytes(command, other.command);
    CopyBytes(response, other.response);
}

OString QueryRequest::Dump() const
{
    const auto index = static_cast<uint32_t>(status);
    std::string text;
    text.append("Query ID: ").append(Utf8Of(queryId)).append("\r\n");
    text.append("Query Name: ").append(Utf8Of(queryName)).append("\r\n");
    text.append("ID: ").append(Utf8Of(id)).append("\r\n");
    text.append("Name: ").append(Utf8Of(name)).append("\r\n");
    text.append("Status: ").append(index < std::size(StatusNames) ? StatusNames[index] : "");
    text.append("\r\n");
    text.append("Command: ").append(ShowControlBytes(NarrowTextOf(command))).append("\r\n");
    text.append("Response: ").append(ShowControlBytes(NarrowTextOf(response))).append("\r\n");
    // The printer's bytes stay as they came: the narrow form is never converted.
    OString dump;
    dump.SetCodePage(CodePage::Utf8);
    dump.AssignNarrowN(text.data(), static_cast<int>(text.size()));
    return dump;
}

// --- QueryQueue -------------------------------------------------------------------------------

QueryQueue::~QueryQueue() = default;

void QueryQueue::Append(std::unique_ptr<QueryRequest> request)
{
    m_requests.push_back(std::move(request));
}

void QueryQueue::SelectByName(const OString& name, Selection& out)
{
    out.clear();
    const bool all = name == "*";
    for (const auto& request : m_requests)
    {
        if (all || request->queryId == name)
            out.push_back(request.get());
    }
}

QueryRequest* QueryQueue::Find(const OString& name, const OString& key)
{
    Selection selection;
    SelectByName(name, selection);
    if (selection.empty())
        return nullptr;
    if (key == "*")
        return selection.front();
    for (size_t i = 0; i < selection.size(); ++i)
    {
        const OString position = OString("#") + OStringFromUInt64(i + 1);
        if (selection[i]->id == key || position == key)
            return selection[i];
    }
    return nullptr;
}

bool QueryQueue::HasPending() const
{
    return std::any_of(m_requests.begin(), m_requests.end(),
                       [](const auto& request) { return request->status == QueryStatus::Pending; });
}

bool QueryQueue::HasDuePending(uint64_t now) const
{
    return std::any_of(m_requests.begin(), m_requests.end(),
                       [now](const auto& request) { return IsDue(*request, now); });
}

uint64_t QueryQueue::NextDueTime() const
{
    uint64_t next = 0;
    for (const auto& request : m_requests)
    {
        if (request->status != QueryStatus::Pending)
            continue;
        // Due at once is the earliest tick of all, yet must not read as "none pending".
        const uint64_t due = std::max<uint64_t>(request->nextRun, 1);
        next = next == 0 ? due : std::min(next, due);
    }
    return next;
}

std::unique_ptr<QueryRequest> QueryQueue::GetCopy(const OString& name, const OString& key)
{
    OScopedLock lock(m_lock);
    const QueryRequest* request = Find(name, key);
    return request != nullptr ? std::make_unique<QueryRequest>(*request) : nullptr;
}

void QueryQueue::ProcessQueries(PortContext& port)
{
    {
        OScopedLock lock(m_lock);
        const uint64_t now = Clock::Ticks();
        std::erase_if(m_requests, [now](const auto& request) {
            const bool expired = request->expiry != 0 && now > request->expiry;
            const bool old =
                IsFinished(request->status) && now - request->lastChange > FinishedLifetimeMs;
            return expired || old;
        });
    }
    m_busy = true;
    for (;;)
    {
        QueryRequest* queued = nullptr;
        std::unique_ptr<QueryRequest> copy;
        {
            OScopedLock lock(m_lock);
            const uint64_t now = Clock::Ticks();
            const auto due =
                std::find_if(m_requests.begin(), m_requests.end(),
                             [now](const auto& request) { return IsDue(*request, now); });
            if (due == m_requests.end())
                break;
            queued = due->get();
            queued->status = QueryStatus::Active;
            queued->lastChange = now;
            copy = std::make_unique<QueryRequest>(*queued);
        }
        RunQuery(port, *copy);
        WriteBack(queued, *copy);
        if (m_cancel)
            break;
    }
    OScopedLock lock(m_lock);
    m_busy = false;
    m_cancel = false;
}

void QueryQueue::WriteBack(const QueryRequest* queued, QueryRequest& outcome)
{
    OScopedLock lock(m_lock);
    // Nothing but the scheduler removes requests, yet the one that ran is looked for by
    // identity: two requests of a group may share an ID, and the outcome belongs to this one.
    const auto found =
        std::find_if(m_requests.begin(), m_requests.end(),
                     [queued](const auto& request) { return request.get() == queued; });
    if (found == m_requests.end())
        return;
    QueryRequest& request = **found;
    const uint64_t now = Clock::Ticks();
    request.status = outcome.status;
    request.lastChange = now;
    if (outcome.status == QueryStatus::Complete)
        request.response = std::move(outcome.response);
    if (request.repeatInterval != 0)
    {
        request.status = QueryStatus::Pending;
        request.nextRun = now + request.repeatInterval;
    }
}

void QueryQueue::RunQuery(PortContext& port, QueryRequest& request)
{
    StatusMonitor& monitor = port.GetStatusMonitor();
    monitor.SetTimeoutOverrides(request.sendTimeout, request.receiveStartTimeout);
    const bool ok = WriteQueryCommand(port, request) && ReadQueryResponse(*this, port, request);
    monitor.SetTimeoutOverrides(0, 0);
    // The context block points at this request's options, which go with it; a finished answer
    // has released them already.
    MonitorInterface& module = port.GetMonitorInterface();
    if (!ok && module.GetVersion() == 2)
        module.ClearLastSent();

    const uint64_t now = Clock::Ticks();
    if (ok)
    {
        request.status = QueryStatus::Complete;
    }
    else if (m_cancel)
    {
        request.status = QueryStatus::Cancelled;
    }
    else
    {
        request.status = QueryStatus::Failed;
        // A printer that failed one request is not asked the others of this run.
        OScopedLock lock(m_lock);
        for (const auto& pending : m_requests)
        {
            if (pending->status == QueryStatus::Pending)
            {
                pending->status = QueryStatus::Failed;
                pending->lastChange = now;
            }
        }
    }
    request.lastChange = now;
}

bool WriteQueryCommand(PortContext& port, QueryRequest& request)
{
    StatusPath path(port);
    MonitorInterface& module = port.GetMonitorInterface();
    if (module.GetVersion() == 2)
        module.SetLastSent(request.command.data(), request.command.size(),
                           request.options.GetNarrowText());
    if (path.IsCustom())
        path.NotifyProtocolModule(ProtocolNotify::QuerySending);
    else
        module.Notify(StatusModuleNotification::QueryCommandSending);
    if (HasOption(request, WriteOff))
        return true;

    if (Connection* connection = path.GetConnection())
    {
        COMMTIMEOUTS timeouts{};
        connection->GetDefaultTimeouts(timeouts);
        const auto half = static_cast<DWORD>(request.receiveIntervalTimeout / 2);
        timeouts.ReadIntervalTimeout = half;
        timeouts.ReadTotalTimeoutConstant = half;
        connection->SetTimeouts(timeouts);
    }

    StatusMonitor& monitor = port.GetStatusMonitor();
    const BYTE* bytes = request.command.data();
    const DWORD length = request.command.size();
    DWORD sent = 0;
    uint64_t lastProgress = Clock::Ticks();
    while (sent < length)
    {
        DWORD written = 0;
        if (path.Write(bytes + sent, length - sent, written) && written > 0)
        {
            sent += written;
            lastProgress = Clock::Ticks();
            continue;
        }
        // A write that takes nothing counts as failed, so that a printer that never takes a
        // byte ends in the time-out instead of holding the port.
        if (StatusMonitor::HasTimedOut(lastProgress, monitor.GetSendTimeout()) ||
            monitor.IsStopRequested())
            return false;
        Clock::Sleep(SendRetryPauseMs);
    }

    if (path.IsCustom())
        path.NotifyProtocolModule(ProtocolNotify::QuerySent);
    else
        module.Notify(StatusModuleNotification::QueryCommandSent);
    return true;
}

bool ReadQueryResponse(QueryQueue& queue, PortContext& port, QueryRequest& request)
{
    ResponseReader reader(queue, port, request);
    if (!HasOption(request, ReadOff) && !reader.Collect())
        return false;
    request.response = reader.TakeCollected();

    MonitorInterface& module = port.GetMonitorInterface();
    if (reader.Path().IsCustom())
        reader.Path().NotifyProtocolModule(ProtocolNotify::QueryComplete);
    else
        module.Notify(StatusModuleNotification::QueryAnswerComplete);
    if (module.GetVersion() == 2)
        module.ClearLastSent();
    return true;
}
