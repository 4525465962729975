// The queue of printer queries as the status-monitor thread works it off: what it drops, in
// which order it runs what is due, how a failure, a repeat, a cancel and a stop end a run, and
// how an answer ends.
#include "status/QueryPrinter.h"

#include "core/sync/OSynchronizer.h"
#include "status/QueryQueue.h"
#include "status/StatusMonitor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using querytest::QueryPortTest;

namespace
{

// Drives the port's query queue on the test's own thread: a test puts requests straight into the
// queue, scripts the printer, and calls ProcessQueries in place of the monitor's thread. The
// requests are then judged by copies taken from the queue, and the traffic by what the printer
// recorded. Since the clock is manual, due times, ages and time-outs can be checked to the
// millisecond. References from Add point into the queue, so they may be used only while their
// request is still queued.
class QueryQueueTest : public QueryPortTest
{
protected:
    // The queue takes ownership, but moving the unique_ptr leaves the object where it is, so the
    // reference taken before the move stays good until the queue drops the request. Tests use it
    // to set options, due times or status before the run.
    QueryRequest& Add(const char* id, const std::string& command, const char* queryId = "q1")
    {
        auto request = std::make_unique<QueryRequest>();
        request->id = id;
        request->queryId = queryId;
        request->command.Assign(command.data(), static_cast<uint32_t>(command.size()));
        request->lastChange = m_clock.Ticks();
        QueryRequest& added = *request;
        OScopedLock lock(Queue().GetLock());
        Queue().Append(std::move(request));
        return added;
    }

    // A copy of the queued request, or null when it is gone.
    std::unique_ptr<QueryRequest> Copy(const char* id, const char* queryId = "q1")
    {
        // GetCopy takes the query's id first and the request's id second, the reverse of this
        // helper's order.
        return Queue().GetCopy(queryId, id);
    }

    static std::string Response(const QueryRequest& request)
    {
        return std::string(request.response.begin(), request.response.end());
    }
};

// Both limits are set to the millisecond. The expired request ran out 600000 ms before the run. Of
// the two finished ones, an age of 600001 ms is dropped and 600000 ms is kept, so a finished
// request goes only after more than ten minutes.
TEST_F(QueryQueueTest, DropsExpiredAndLongFinishedRequestsBeforeItRuns)
{
    QueryRequest& expired = Add("expired", "E");
    expired.expiry = m_clock.Ticks() + 10;
    QueryRequest& old = Add("old", "O");
    old.status = QueryStatus::Complete;
    QueryRequest& recent = Add("recent", "R");
    recent.status = QueryStatus::Failed;
    m_clock.Advance(600010);
    // The ages are set after the clock has moved, so that they are exact at the moment of the run.
    old.lastChange = m_clock.Ticks() - 600001;
    recent.lastChange = m_clock.Ticks() - 600000;

    Queue().ProcessQueries(*m_port);

    EXPECT_EQ(Copy("expired"), nullptr);
    EXPECT_EQ(Copy("old"), nullptr);
    EXPECT_NE(Copy("recent"), nullptr);
    EXPECT_EQ(m_printer->received, "") << "the expired request was sent";
}

// The empty chunk after each answer is the silence that ends it. Without the one behind "one", the
// first request would read on and take "two" as well.
TEST_F(QueryQueueTest, RunsDueRequestsInQueueOrderAndKeepsTheirAnswers)
{
    Add("first", "A");
    QueryRequest& later = Add("later", "L");
    later.nextRun = m_clock.Ticks() + 5000;
    Add("second", "B");
    m_printer->Answer({"one", "", "two", ""});

    {
        OScopedLock lock(Queue().GetLock());
        EXPECT_TRUE(Queue().HasPending());
        EXPECT_TRUE(Queue().HasDuePending(m_clock.Ticks()));
        // A request that may run at once is reported as due at 1, not at the current tick.
        EXPECT_EQ(Queue().NextDueTime(), 1u) << "a request due at once";
    }
    Queue().ProcessQueries(*m_port);

    EXPECT_EQ(m_printer->received, "AB");
    EXPECT_EQ(Response(*Copy("first")), "one");
    EXPECT_EQ(Copy("first")->status, QueryStatus::Complete);
    EXPECT_EQ(Response(*Copy("second")), "two");
    EXPECT_EQ(Copy("later")->status, QueryStatus::Pending);
    {
        // What is left is pending but not yet due: the monitor's loop may wait for it.
        OScopedLock lock(Queue().GetLock());
        EXPECT_TRUE(Queue().HasPending());
        EXPECT_FALSE(Queue().HasDuePending(m_clock.Ticks()));
        // The reference is still good here, because the request that is not yet due stays in the
        // queue.
        EXPECT_EQ(Queue().NextDueTime(), later.nextRun);
    }
    EXPECT_FALSE(Queue().IsBusy());
}

// The second request belongs to another query, which shows that a failure ends the run for the
// whole queue and not only for the group it happened in.
TEST_F(QueryQueueTest, AFailedRunFailsThePendingRequestsWithoutSendingThem)
{
    Add("first", "A");
    Add("second", "B", "other group");
    m_printer->refuseWrites = true;

    Queue().ProcessQueries(*m_port);

    EXPECT_EQ(Copy("first")->status, QueryStatus::Failed);
    EXPECT_EQ(Copy("second", "other group")->status, QueryStatus::Failed);
    EXPECT_EQ(m_printer->received, "");
}

// The next run is counted from the tick at which the failed run ended: failedAt + 2000. A pass
// before then leaves request and script alone, and one at exactly that tick runs it.
TEST_F(QueryQueueTest, ARepeatingRequestGoesBackInLineWhateverItsOutcome)
{
    QueryRequest& repeating = Add("poll", "P");
    repeating.repeatInterval = 2000;
    m_printer->refuseWrites = true; // it fails

    Queue().ProcessQueries(*m_port);
    const uint64_t failedAt = m_clock.Ticks();
    EXPECT_EQ(Copy("poll")->status, QueryStatus::Pending);
    EXPECT_EQ(Copy("poll")->nextRun, failedAt + 2000);

    m_printer->refuseWrites = false;
    m_printer->Answer({"up", ""});
    Queue().ProcessQueries(*m_port);
    EXPECT_EQ(m_printer->received, "") << "ran before it was due";
    m_clock.Advance(2000);
    Queue().ProcessQueries(*m_port);
    EXPECT_EQ(m_printer->received, "P");
    EXPECT_EQ(Copy("poll")->status, QueryStatus::Pending);
    // The answer stays readable although the request is already pending again, so a client can
    // fetch the last result between two runs.
    EXPECT_EQ(Response(*Copy("poll")), "up");
}

// Positions count from 1 among the requests that the query id selects. For q1 these are a, c and
// d, so "#2" is c and "#4" is nothing, while for "*" all four count and "#2" is b. A "*" as key
// gives the first match, and ids are compared with regard to case.
TEST_F(QueryQueueTest, FindsByIdPositionAndWildcard)
{
    Add("a", "1");
    Add("b", "2", "q2");
    Add("c", "3");
    Add("d", "4");
    struct Case
    {
        const char* name;
        const char* key;
        const char* found; // null for none
    };
    const Case cases[] = {
        {"q1", "c", "c"},     {"q1", "#2", "c"}, {"q1", "#0", nullptr}, {"q1", "#4", nullptr},
        {"q1", "*", "a"},     {"*", "#2", "b"},  {"*", "#4", "d"},      {"q1", "b", nullptr},
        {"Q1", "a", nullptr}, {"q2", "#1", "b"},
    };
    // Find returns a pointer into the queue, so the lock is held for as long as the results are
    // used.
    OScopedLock lock(Queue().GetLock());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " " + c.key);
        const QueryRequest* request = Queue().Find(c.name, c.key);
        // EXPECT_STREQ takes two null pointers as equal and a null as different from any text, so
        // the cases without a match need no branch of their own.
        EXPECT_STREQ(request != nullptr ? request->id.GetNarrowText() : nullptr, c.found);
    }
}

// With both steps off the request still ends as complete, and the scripted chunk stays unread.
TEST_F(QueryQueueTest, WriteAndReadCanBeSwitchedOff)
{
    QueryRequest& silent = Add("silent", "S");
    silent.options = "write=false;read=false;";
    m_printer->Answer({"unasked"});

    Queue().ProcessQueries(*m_port);

    EXPECT_EQ(Copy("silent")->status, QueryStatus::Complete);
    EXPECT_EQ(Response(*Copy("silent")), "");
    EXPECT_EQ(m_printer->received, "");
    EXPECT_EQ(m_printer->reads, 0);
}

// 3001 / 2 is 1500 in whole numbers, used for both the interval and the constant part. The
// multiplier 2 and the write values 4 and 5 are the connection's defaults, passed on unchanged.
// The second request's 800 leaves no record, though its answer is still read.
TEST_F(QueryQueueTest, TheAnswerIsReadWithHalfTheRequestsIntervalTimeout)
{
    QueryRequest& request = Add("timed", "T");
    request.receiveIntervalTimeout = 3001;
    QueryRequest& unsent = Add("unsent", "U");
    unsent.options = "write=false;";
    unsent.receiveIntervalTimeout = 800;
    m_printer->Answer({"one", "", "two", ""});

    Queue().ProcessQueries(*m_port);

    // Only the read time-outs change; a request that sends nothing sets none.
    ASSERT_EQ(m_printer->timeouts.size(), 1u);
    const COMMTIMEOUTS& given = m_printer->timeouts[0];
    EXPECT_EQ(given.ReadIntervalTimeout, 1500u);
    EXPECT_EQ(given.ReadTotalTimeoutMultiplier, 2u);
    EXPECT_EQ(given.ReadTotalTimeoutConstant, 1500u);
    EXPECT_EQ(given.WriteTotalTimeoutMultiplier, 4u);
    EXPECT_EQ(given.WriteTotalTimeoutConstant, 5u);
    EXPECT_EQ(Response(*Copy("unsent")), "two");
}

// The chunk that holds the match is kept whole, with the "yy" behind the pattern. Had the first
// request read on, "zz" would have gone to it and not to the second.
TEST_F(QueryQueueTest, AnAnswerEndsAtItsPatternOrWhenThePrinterFallsSilent)
{
    QueryRequest& patterned = Add("patterned", "1");
    patterned.responsePattern = "OK";
    Add("plain", "2");
    // The pattern matches in the middle of the first chunk: the second is not read for it.
    m_printer->Answer({"xxOKyy", "zz", "", ""});

    Queue().ProcessQueries(*m_port);

    EXPECT_EQ(Response(*Copy("patterned")), "xxOKyy");
    EXPECT_EQ(Response(*Copy("plain")), "zz");
}

TEST_F(QueryQueueTest, APatternThatNeverMatchesTimesOutOnceThePrinterFallsSilent)
{
    QueryRequest& request = Add("bad", "1");
    // Not a valid regular expression, so even the "OK" that arrives cannot end the answer, and
    // only the time-out is left to do so.
    request.responsePattern = "([unclosed";
    request.receiveStartTimeout = 5000;
    m_printer->Answer({"OK"});
    const uint64_t start = m_clock.Ticks();

    Queue().ProcessQueries(*m_port);

    EXPECT_EQ(Copy("bad")->status, QueryStatus::Failed);
    EXPECT_GT(m_clock.Ticks() - start, 5000u);
    // Each read that brought nothing was followed by a pause, not asked again at once.
    EXPECT_LE(m_printer->reads, 5000 / 100 + 3);
    EXPECT_EQ(Monitor().GetResponseTimeout(), 30000) << "the request's time-out outlived it";
}

// The hook adds a chunk before each read, so silence can never end this answer. The stop comes
// from inside the fiftieth read, and the count of exactly 50 shows that no further read follows
// it.
TEST_F(QueryQueueTest, StoppingTheMonitorEndsAReadOfAPrinterThatNeverStops)
{
    Add("endless", "1");
    m_printer->beforeRead = [&](int read) {
        m_printer->answers.push_back(std::string(100, 'x'));
        if (read == 50)
            Monitor().Stop();
    };

    Queue().ProcessQueries(*m_port);

    EXPECT_EQ(Copy("endless")->status, QueryStatus::Failed);
    EXPECT_EQ(m_printer->reads, 50);
}

// Works on a request that was never queued, as Dump needs neither port nor printer.
TEST_F(QueryQueueTest, DumpNamesTheControlBytes)
{
    QueryRequest request;
    request.queryId = "q1";
    request.queryName = "Labels";
    request.id = "r1";
    request.name = "Head";
    request.status = QueryStatus::Cancelled;
    // The literal is split because a hex escape takes in every hex digit that follows, and the A
    // would become part of it. In the dump the escape byte stays as it is, while CR and LF are
    // spelled out.
    request.command.Assign("\x1B"
                           "A\r\n",
                           4);
    // The 13 bytes include a zero byte and the six letters after it. The dump's text ends before
    // the zero, so "hidden" must not show up.
    request.response.Assign("\x02OK\x03\x05\x01\0hidden", 13);

    EXPECT_STREQ(request.Dump().GetNarrowText(), "Query ID: q1\r\n"
                                                 "Query Name: Labels\r\n"
                                                 "ID: r1\r\n"
                                                 "Name: Head\r\n"
                                                 "Status: Cancelled\r\n"
                                                 "Command: \x1B"
                                                 "A[CR][LF]\r\n"
                                                 "Response: [STX]OK[ETX][ENQ][SOH]\r\n");
    // A value without a status name leaves the field empty, but its line stays.
    request.status = static_cast<QueryStatus>(7);
    EXPECT_NE(std::string(request.Dump().GetNarrowText()).find("\r\nStatus: \r\n"),
              std::string::npos);
}

} // namespace
