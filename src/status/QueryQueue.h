// Queued printer queries: the "/request" element turns a client's command into a QueryRequest,
// and the status-monitor thread runs the due ones in each poll cycle, inside its port document,
// before it asks for the printer's status. Results stay readable until they are ten minutes old.
//
// The queue's lock guards the list and every request in it. The scheduler never holds it while
// it talks to the printer: it runs a copy and writes the outcome back by looking the request up
// again, so a reader may see a request Active with its previous response.
#pragma once

#include "core/strings/ByteBuffer.h"
#include "core/strings/OString.h"
#include "core/sync/OCriticalSection.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class PortContext;

enum class QueryStatus : uint32_t
{
    Pending = 0,
    Active = 1,
    Complete = 2,
    Cancelled = 3,
    Failed = 4,
};

struct QueryRequest
{
    QueryRequest() = default;
    // Copies every field; the byte buffers are copied.
    QueryRequest(const QueryRequest& other);
    QueryRequest& operator=(const QueryRequest&) = delete;

    // Seven lines, each ended by CR LF; control bytes of the command and response are named.
    OString Dump() const;

    OString id;
    OString name;
    OString queryId;
    OString queryName;
    ByteBuffer command;
    ByteBuffer response;
    OString responsePattern; // Perl syntax; empty when none
    OString options;         // "write=false;" and "read=false;" switch the write or read off
    uint64_t lastChange = 0;
    int32_t sendTimeout = 0;            // 0 or less: the monitor's setting
    int32_t receiveStartTimeout = 0;    // 0 or less: the monitor's setting
    int32_t receiveIntervalTimeout = 0; // half of it bounds each read while the request runs
    QueryStatus status = QueryStatus::Pending;
    uint64_t nextRun = 0;        // 0: due at once
    uint64_t repeatInterval = 0; // 0: runs once
    uint64_t expiry = 0;         // 0: never
};

// Sends a request's command over the port's status path; false when it could not be sent.
bool WriteQueryCommand(PortContext& port, QueryRequest& request);

class QueryQueue;
// Collects the printer's answer into the request's response; false on failure or cancel.
bool ReadQueryResponse(QueryQueue& queue, PortContext& port, QueryRequest& request);

class QueryQueue
{
public:
    using Selection = std::vector<QueryRequest*>;

    QueryQueue() = default;
    ~QueryQueue();
    QueryQueue(const QueryQueue&) = delete;
    QueryQueue& operator=(const QueryQueue&) = delete;

    OCriticalSection& GetLock() noexcept { return m_lock; }

    // --- With the lock held by the caller ------------------------------------------------------

    // Takes ownership; the request goes to the end of the queue.
    void Append(std::unique_ptr<QueryRequest> request);
    // The requests whose Query ID equals the name (case-sensitive), or all for "*", in order.
    void SelectByName(const OString& name, Selection& out);
    // In the selection for the name: the first whose ID equals the key, or whose 1-based
    // position written as "#" and the number equals it; "*" takes the first. Null when none.
    QueryRequest* Find(const OString& name, const OString& key);
    // Some request is Pending; the monitor's loop asks this under the lock.
    bool HasPending() const;
    // Some request is Pending and due now (next run 0 or not later than now).
    bool HasDuePending(uint64_t now) const;
    // The tick at which the earliest Pending request becomes due; 0 when none is pending, and
    // 1 (a tick long past) for a request due at once.
    uint64_t NextDueTime() const;

    // --- Taking the lock itself -----------------------------------------------------------------

    // A copy of the request that Find gives, for the caller to own; null when none.
    std::unique_ptr<QueryRequest> GetCopy(const OString& name, const OString& key);

    // The scheduler: drops expired and old finished requests, then runs the due Pending ones
    // in queue order. Runs on the status-monitor thread inside its poll cycle.
    void ProcessQueries(PortContext& port);
    // Runs one request (a copy) and sets its status and last change.
    void RunQuery(PortContext& port, QueryRequest& request);

    // Set by "/query" while a run goes on; ends the request being run and the run.
    void SetCancel() noexcept { m_cancel = true; }
    bool IsCancelled() const noexcept { return m_cancel; }
    bool IsBusy() const noexcept { return m_busy; }

private:
    // The outcome of a run goes back to the queued request, unless the request is gone.
    void WriteBack(const QueryRequest* queued, QueryRequest& outcome);

    OCriticalSection m_lock;
    std::vector<std::unique_ptr<QueryRequest>> m_requests;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_busy{false};
};
