// "/query" and "/request" in the port's documents: what they hand to the status monitor, what
// they answer, and that a command never flows on to the printer through the print stream.
#include "status/QueryPrinter.h"

#include "core/sync/OSynchronizer.h"
#include "status/QueryQueue.h"
#include "status/StatusMonitor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

using querytest::QueryPortTest;

namespace
{

class QueryElementTest : public QueryPortTest
{
protected:
    // Feeds the print stream as the write path does; what reached the printer.
    std::string Print(const std::string& stream)
    {
        m_printer->received.clear();
        EXPECT_TRUE(
            m_port->GetPrintDocument().Parse(stream.data(), static_cast<int32_t>(stream.size())));
        return m_printer->received;
    }

    std::unique_ptr<QueryRequest> Copy(const char* queryId, const char* id)
    {
        return Queue().GetCopy(queryId, id);
    }

    void SetStatus(const char* queryId, const char* id, QueryStatus status)
    {
        OScopedLock lock(Queue().GetLock());
        Queue().Find(queryId, id)->status = status;
    }
};

TEST_F(QueryElementTest, ExecuteHandsItsCommandToTheMonitorAndNotToThePrinter)
{
    EXPECT_EQ(Print("before<zarp><query action='execute' name='head'>~HS</query></zarp>after"),
              "beforeafter");
    EXPECT_EQ(Print(std::string("<zarp><query action='EXECUTE' name='zero'>") + '\0' +
                    "X</query></zarp>"),
              "");

    OScopedLock lock(Monitor().GetQueryPassLock());
    ASSERT_EQ(Monitor().GetQueryPropertiesCount(), 2);
    const QueryProperties& head = *Monitor().GetQueryProperties(0);
    EXPECT_EQ(std::string(head.command.begin(), head.command.end()), "~HS");
    EXPECT_STREQ(head.secondName.GetNarrowText(), "head");
    EXPECT_TRUE(Monitor().GetQueryProperties(1)->command.empty()) << "a zero byte leads";
    EXPECT_TRUE(Monitor().IsQueryAdded());
    EXPECT_EQ(Monitor().GetQueryState(), QueryState::Running);
}

TEST_F(QueryElementTest, GetAnswersThePassesCountersTextsAndResponses)
{
    Request("<query action='execute' name='first'>A</query>"
            "<query action='execute' name='second'>B</query>");
    m_printer->Answer({"alpha", "", "beta", ""});
    ASSERT_TRUE(Monitor().StartQueryPass());
    Monitor().AdvanceQuery();
    Monitor().RunQueryPass();

    struct Case
    {
        const char* attributes;
        const char* answer;
    };
    const Case cases[] = {
        {"value='total'", "2"},
        {"value='TOTAL'", "2"},
        {"value='current'", "1"},
        {"value='complete'", "1"},
        {"value='current name'", "second"},
        {"value='status'", "-1"},
        {"value='bytes read'", "5"},
        {"value='bytes written'", "1"},
        {"value='display status'", "Querying"},
        {"value='name' index='0'", "first"},
        {"value='name' index='2'", ""},
        {"value='name'", ""},
        {"value='response' index='0'", "alpha"},
        {"value='response' index='5'", ""},
        {"value='response' name='first'", "alpha"},
        {"value='response' index='-1' name='first'", "alpha"},
        {"value='response' name='nobody'", ""},
        {"value='response' index='1' name='first'", ""},
        {"value='other'", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.attributes);
        EXPECT_EQ(Request(std::string("<query action='get' ") + c.attributes + "/>"), c.answer);
    }
    EXPECT_EQ(Request("<query action='other'>content</query>"), "");
}

TEST_F(QueryElementTest, ExecuteDoesNotHoldThePassLockWhileItWaitsForTheConnection)
{
    // A poll holds the connection's semaphore and then takes the query-pass lock; an "execute"
    // meanwhile must not be waiting for the semaphore with that lock in hand.
    Connection& connection = *m_port->GetConnection();
    connection.Acquire();
    std::thread element([&] { Request("<query action='execute' name='late'>C</query>"); });
    while (Monitor().GetQueryPropertiesCount() == 0) // takes the pass's lock, as the poll does
        std::this_thread::yield();
    EXPECT_FALSE(Monitor().IsQueryAdded()) << "set without the semaphore";
    connection.Release();
    element.join();
    EXPECT_TRUE(Monitor().IsQueryAdded());
}

TEST_F(QueryElementTest, RequestQueuesItsCommandInTheGroupOfItsQuery)
{
    const uint64_t now = m_clock.Ticks();
    EXPECT_EQ(Request("<query name='Labels' id='q1'>"
                      "<request name='Head' id='r1' responsePattern='a&amp;b' "
                      "parameters='read=false;' startTime='5000' expirationTime='60000' "
                      "repeatInterval='1000' sendTimeout='-1' receiveStartTimeout='x' "
                      "receiveIntervalTimeout=' +250'>~HS&amp;</request></query>"
                      "<request name='Loose' id='r2' startTime='-5' expirationTime='0' "
                      "repeatInterval='-1' sendTimeout='700'>X</request>"),
              "X");

    const auto head = Copy("q1", "r1");
    ASSERT_NE(head, nullptr);
    EXPECT_STREQ(head->name.GetNarrowText(), "Head");
    EXPECT_STREQ(head->queryName.GetNarrowText(), "Labels");
    EXPECT_EQ(std::string(head->command.begin(), head->command.end()), "~HS&");
    EXPECT_STREQ(head->responsePattern.GetNarrowText(), "a&b");
    EXPECT_STREQ(head->options.GetNarrowText(), "read=false;");
    EXPECT_EQ(head->status, QueryStatus::Pending);
    EXPECT_EQ(head->lastChange, now);
    EXPECT_EQ(head->nextRun, now + 5000);
    EXPECT_EQ(head->expiry, now + 60000);
    EXPECT_EQ(head->repeatInterval, 1000u);
    EXPECT_EQ(head->sendTimeout, 0);
    EXPECT_EQ(head->receiveStartTimeout, 0);
    EXPECT_EQ(head->receiveIntervalTimeout, 250);

    // Without a "query" element around it the group has no name.
    const auto loose = Copy("", "r2");
    ASSERT_NE(loose, nullptr);
    EXPECT_STREQ(loose->queryName.GetNarrowText(), "");
    EXPECT_EQ(loose->nextRun, 0u);
    EXPECT_EQ(loose->expiry, 0u);
    EXPECT_EQ(loose->repeatInterval, 0u);
    EXPECT_EQ(loose->sendTimeout, 700);

    // The monitor is told at once that there is work.
    EXPECT_EQ(::WaitForSingleObject(m_port->GetStatusEvents().QueryWork(), 0), WAIT_OBJECT_0);
}

TEST_F(QueryElementTest, RequestReadsAQueuedRequestBack)
{
    Request("<query id='q1'><request name='One' id='r1'>C1</request>"
            "<request name='Two' id='r2'>C2</request></query>"
            "<query id='q2'><request name='Three' id='r3'>C3</request></query>");
    m_printer->Answer({"answer", ""});
    {
        OScopedLock lock(Queue().GetLock());
        Queue().Find("q1", "r2")->response.Assign("R2", 2);
    }
    SetStatus("q1", "r2", QueryStatus::Complete);

    struct Case
    {
        const char* attributes;
        const char* answer;
    };
    const Case cases[] = {
        {"query='q1' id='r2' get='name'", "Two"},
        {"query='q1' id='r2' get='STATUS'", "2"},
        {"query='q1' id='r2' get='command'", "C2"},
        {"query='q1' id='r2' get='response'", "R2"},
        {"query='q1' id='#1' get='name'", "One"},
        {"query='q1' id='*' get='name'", "One"},
        {"query='*' id='#3' get='name'", "Three"},
        {"query='q2' id='r1' get='name'", ""},
        {"query='q1' id='r2' get='other'", ""},
        {"query='q1' id='r2' get='dump'",
         "Query ID: q1\r\nQuery Name: \r\nID: r2\r\nName: Two\r\nStatus: Complete\r\n"
         "Command: C2\r\nResponse: R2\r\n"},
        // A name with get reads; it does not queue.
        {"query='q1' id='r1' name='Again' get='name'", "One"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.attributes);
        EXPECT_EQ(Request(std::string("<request ") + c.attributes + ">old</request>"), c.answer);
    }
    QueryQueue::Selection all;
    OScopedLock lock(Queue().GetLock());
    Queue().SelectByName("*", all);
    EXPECT_EQ(all.size(), 3u);
}

TEST_F(QueryElementTest, RequestWithoutEnoughAttributesLeavesItsContent)
{
    EXPECT_EQ(Request("<request name='NoId'>A</request>"), "A");
    EXPECT_EQ(Request("<request id='r1'>B</request>"), "B");
    EXPECT_EQ(Request("<request query='q1'>C</request>"), "C");
    QueryQueue::Selection all;
    OScopedLock lock(Queue().GetLock());
    Queue().SelectByName("*", all);
    EXPECT_TRUE(all.empty());
}

TEST_F(QueryElementTest, QueryWithAnIdListsCancelsAndRetriesItsGroup)
{
    Request(
        "<query id='q1'><request name='n' id='a'>1</request><request name='n' id='b'>2</request>"
        "<request name='n' id='c'>3</request></query>"
        "<query id='q2'><request name='n' id='d'>4</request></query>");
    EXPECT_EQ(Request("<query id='q1' get='requests' action='cancel'/>"), "a\r\nb\r\nc\r\n");
    EXPECT_EQ(Request("<query id='*' get='REQUESTS'/>"), "a\r\nb\r\nc\r\nd\r\n");
    EXPECT_EQ(Request("<query id='none' get='requests'/>"), "");

    SetStatus("q1", "a", QueryStatus::Failed);
    SetStatus("q1", "b", QueryStatus::Complete);
    EXPECT_EQ(Request("<query id='q1' action='cancel'>x</query>"), "");
    EXPECT_FALSE(Queue().IsCancelled()) << "no run was going on";
    EXPECT_EQ(Copy("q1", "c")->status, QueryStatus::Cancelled);
    EXPECT_EQ(Copy("q2", "d")->status, QueryStatus::Pending);

    m_clock.Advance(10);
    EXPECT_EQ(Request("<query id='q1' action='Retry'/>"), "");
    EXPECT_EQ(Copy("q1", "a")->status, QueryStatus::Pending);
    EXPECT_EQ(Copy("q1", "a")->lastChange, m_clock.Ticks());
    EXPECT_EQ(Copy("q1", "b")->status, QueryStatus::Complete);
    EXPECT_EQ(Copy("q1", "c")->status, QueryStatus::Cancelled);

    // The retried request runs at the next poll; the finished ones do not.
    m_printer->Answer({"ok", ""});
    Queue().ProcessQueries(*m_port);
    EXPECT_EQ(m_printer->received, "14");
    EXPECT_EQ(Copy("q1", "a")->status, QueryStatus::Complete);
}

TEST_F(QueryElementTest, CancelDuringARunEndsTheRequestAndTheRun)
{
    // The pattern never matches, so the answer is still open when the cancel comes.
    Request("<query id='q1'><request name='n' id='a' responsePattern='END'>1</request>"
            "<request name='n' id='b'>2</request></query>");
    m_printer->beforeRead = [&](int read) {
        m_printer->answers.push_back("more"); // the printer keeps sending
        if (read == 3)
            Request("<query id='q1' action='cancel'/>");
    };

    Queue().ProcessQueries(*m_port);

    EXPECT_EQ(m_printer->received, "1");
    EXPECT_EQ(Copy("q1", "a")->status, QueryStatus::Cancelled);
    EXPECT_EQ(Copy("q1", "b")->status, QueryStatus::Cancelled);
    EXPECT_FALSE(Queue().IsCancelled());
    EXPECT_FALSE(Queue().IsBusy());
}

} // namespace
