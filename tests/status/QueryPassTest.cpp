// The interactive query pass as the poll cycle runs it, one step a cycle: the steps come from
// "/query" elements, as a job brings them, and the printer answers from its script.
#include "status/QueryPrinter.h"

#include "status/StatusCode.h"
#include "status/StatusMonitor.h"

#include <gtest/gtest.h>

#include <string>

using querytest::QueryPortTest;

namespace
{

class QueryPassTest : public QueryPortTest
{
protected:
    void Execute(const char* name, const std::string& command)
    {
        EXPECT_EQ(Request("<query action='execute' name='" + std::string(name) + "'>" + command +
                          "</query>"),
                  "");
    }

    void Start()
    {
        ASSERT_TRUE(Monitor().StartQueryPass());
        Monitor().AdvanceQuery();
    }

    // Poll cycles until the pass ends; their number.
    int RunPass()
    {
        int cycles = 0;
        while (Monitor().IsQueryPassRunning() && cycles < 10)
        {
            Monitor().RunQueryPass();
            ++cycles;
        }
        return cycles;
    }

    std::string Response(int32_t index)
    {
        OScopedLock lock(Monitor().GetQueryPassLock());
        const QueryProperties* step = Monitor().GetQueryProperties(index);
        return step != nullptr ? std::string(step->response.begin(), step->response.end()) : "?";
    }
};

TEST_F(QueryPassTest, SendsOneStepACycleAndKeepsEachAnswer)
{
    Execute("a", "CMD1");
    Execute("b", "CMD2");
    Execute("c", "CMD3");
    EXPECT_TRUE(Monitor().IsQueryAdded());
    // Without a module to rate them, an answer ends at the first read that brings nothing; the
    // second comes in two chunks.
    m_printer->Answer({"one", "", std::string(100, 'x'), std::string(50, 'y'), "", "three", ""});

    Start();
    EXPECT_EQ(RunPass(), 3);

    EXPECT_EQ(m_printer->received, "CMD1CMD2CMD3");
    EXPECT_EQ(Response(0), "one");
    EXPECT_EQ(Response(1), std::string(100, 'x') + std::string(50, 'y'));
    EXPECT_EQ(Response(2), "three");
    EXPECT_EQ(Monitor().GetResponsesStored(), 3);
    EXPECT_EQ(Monitor().GetCurrentQueryIndex(), 2);
    EXPECT_EQ(Monitor().GetQueryState(), QueryState::Running);
    EXPECT_STREQ(Monitor().GetQueryStateText().GetNarrowText(), "Receiving");
    EXPECT_EQ(Monitor().GetQueryBytesSent(), 12u);
    EXPECT_EQ(Monitor().GetQueryBytesReceived(), 3u + 150u + 5u);
    // One pass a job: with answers stored, no other starts.
    EXPECT_FALSE(Monitor().StartQueryPass());
}

TEST_F(QueryPassTest, APollBetweenTheStartAndTheFirstStepLeavesThePassRunning)
{
    Execute("a", "CMD1");
    m_printer->Answer({"one", ""});

    ASSERT_TRUE(Monitor().StartQueryPass());
    Monitor().RunQueryPass(); // before the write path has moved the pass to its first step
    EXPECT_TRUE(Monitor().IsQueryPassRunning());
    EXPECT_EQ(m_printer->received, "");

    Monitor().AdvanceQuery();
    EXPECT_EQ(RunPass(), 1);
    EXPECT_EQ(Response(0), "one");
}

TEST_F(QueryPassTest, ACancelDuringAnAnswerEndsThePassOnceThatAnswerIsStored)
{
    Execute("a", "CMD1");
    Execute("b", "CMD2");
    Execute("c", "CMD3");
    m_printer->Answer({"one", "", "two", ""});
    m_printer->beforeRead = [&](int read) {
        if (read == 3) // the first read of the second answer
            Request("<query action='cancel'/>");
    };

    Start();
    EXPECT_EQ(RunPass(), 2);

    EXPECT_EQ(m_printer->received, "CMD1CMD2");
    EXPECT_EQ(Response(1), "two");
    EXPECT_EQ(Monitor().GetResponsesStored(), 2);
    EXPECT_EQ(Monitor().GetQueryState(), QueryState::Cancelled);
}

TEST_F(QueryPassTest, AnAnswerThatNeverComesFailsThePassAndKeepsTheRestUnsent)
{
    Execute("a", "CMD1");
    Execute("b", "CMD2");
    const uint64_t start = m_clock.Ticks();

    Start();
    EXPECT_EQ(RunPass(), 1);

    EXPECT_EQ(m_printer->received, "CMD1");
    EXPECT_EQ(Monitor().GetQueryState(), QueryState::Failed);
    EXPECT_EQ(Monitor().GetResponsesStored(), 1) << "the failed step keeps what came";
    EXPECT_GT(m_clock.Ticks() - start, 30000u);
    EXPECT_LE(m_printer->reads, 30000 / 100 + 3) << "empty reads were not paused";
}

TEST_F(QueryPassTest, StoppingTheMonitorEndsTheReadOfAPrinterThatNeverStops)
{
    Execute("a", "CMD1");
    m_printer->beforeRead = [&](int read) {
        m_printer->answers.push_back(std::string(100, 'x'));
        if (read == 50)
            Monitor().Stop();
    };

    Start();
    EXPECT_EQ(RunPass(), 1);

    EXPECT_EQ(m_printer->reads, 50);
    EXPECT_FALSE(Monitor().IsQueryPassRunning());
}

TEST_F(QueryPassTest, ARefusedCommandEndsThePass)
{
    Execute("a", "CMD1");
    m_printer->refuseWrites = true;

    Start();
    EXPECT_EQ(RunPass(), 1);

    EXPECT_EQ(m_printer->reads, 0);
    EXPECT_EQ(Monitor().GetResponsesStored(), 0);
}

TEST_F(QueryPassTest, AnOfflinePrinterShowsNoResponseAndKeepsItsStep)
{
    Execute("a", "CMD1");
    m_printer->offline = true;

    Start();
    Monitor().RunQueryPass();
    EXPECT_TRUE(Monitor().IsQueryPassRunning());
    EXPECT_EQ(m_printer->received, "");
    EXPECT_TRUE(Monitor().GetPrinterStatus().IsNoResponse());

    m_printer->offline = false;
    m_printer->Answer({"back", ""});
    EXPECT_EQ(RunPass(), 1);
    EXPECT_EQ(Response(0), "back");
}

TEST_F(QueryPassTest, NamesOutOfRangeAreEmptyAndANewJobClearsTheSteps)
{
    Execute("a", "CMD1");
    Execute("b", "CMD2");
    {
        OScopedLock lock(Monitor().GetQueryPassLock());
        EXPECT_STREQ(Monitor().GetQueryPropertiesString(-1).GetNarrowText(), "");
        EXPECT_STREQ(Monitor().GetQueryPropertiesString(1).GetNarrowText(), "b");
        EXPECT_STREQ(Monitor().GetQueryPropertiesString(2).GetNarrowText(), "");
    }
    m_printer->Answer({"one", ""});
    Start();
    Monitor().RunQueryPass();

    m_port->StartJob();

    EXPECT_EQ(Request("<query action='get' value='total'/>"), "0");
    EXPECT_EQ(Request("<query action='get' value='complete'/>"), "0");
    EXPECT_FALSE(Monitor().IsQueryAdded());
    EXPECT_FALSE(Monitor().IsQueryPassRunning());
}

TEST_F(QueryPassTest, AJobOnAPortWithoutItsMonitorThreadIsNotHeldForAPass)
{
    // Nobody would ever work the pass off: the job goes on, and the step keeps no answer.
    const std::string job = "label<zarp><query action='execute' name='a'>CMD1</query><end/></zarp>";
    DWORD written = 0;
    EXPECT_TRUE(m_port->Write(reinterpret_cast<const BYTE*>(job.data()),
                              static_cast<DWORD>(job.size()), &written));
    EXPECT_EQ(written, job.size());
    EXPECT_FALSE(Monitor().IsQueryAdded());
    EXPECT_FALSE(Monitor().IsQueryPassRunning());
    EXPECT_EQ(m_printer->received, "label");
    EXPECT_EQ(Request("<query action='get' value='complete'/>"), "0");

    EXPECT_TRUE(m_port->Write(reinterpret_cast<const BYTE*>("tail"), 4, &written));
    EXPECT_EQ(written, 4u);
    EXPECT_FALSE(m_port->GetJobMarks().IsEndOfJob()) << "the job's end was not settled";
}

} // namespace
