// Queries whose answers the driver's status module rates: the test family's module calls an
// answer complete at its end mark, failed when the printer did not know the query, and
// unfinished otherwise. The module hears when a command goes out and when its answer is in.
#include "status/QueryPrinter.h"

#include "SimStatusLanguage.h"
#include "core/spooler/PrinterInfo.h"
#include "core/spooler/TestPrinters.h"
#include "core/sync/OSynchronizer.h"
#include "portmon/PackagedPrinter.h"
#include "status/QueryQueue.h"
#include "status/StatusMonitor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using querytest::QueryPortTest;
using testsupport::PackagedPrinter;
using testsupport::TestDrivers;

namespace
{

// Takes answers through the status module by both of its routes: the query pass, filled by Execute
// and driven by RunPass, and the request queue, filled by Queue and worked off by ProcessQueries.
// The module is steered by one environment variable and reports its notifications in another, so
// its loading and the clearing of that log have to happen in a fixed order. Each test starts with
// the module freshly loaded without steering.
constexpr wchar_t kModule[] = L"Tarnvik_ConfigModule_TST.dll";
std::string End()
{
    return std::string(1, static_cast<char>(simlanguage::EndOfAnswer));
}

// Built with an explicit size, so the whole array is taken, whatever bytes it holds.
std::string Unknown()
{
    return std::string(reinterpret_cast<const char*>(simlanguage::UnknownQueryAnswer),
                       sizeof(simlanguage::UnknownQueryAnswer));
}

class QueryRatingTest : public QueryPortTest
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    // The module is put into the package and the printer bound to the port before the first load,
    // which is given the printer's name and the port's connection.
    QueryRatingTest()
    {
        m_package.AddModule(kModule);
        m_port->BindPrinter(m_package.Name());
        UseModule(L"");
    }
    // Runs before m_package and the base's port are destroyed, so the module is let go while both
    // still exist. Clearing the variables keeps steering and log from reaching the next test.
    ~QueryRatingTest() override
    {
        m_port->GetMonitorInterface().Uninitialize();
        ReleaseThreadPrinterInfoCache();
        ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_MONITOR", nullptr);
        ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_LOG", nullptr);
    }

    // The module, loaded anew with the given steering.
    void UseModule(const wchar_t* steering)
    {
        MonitorInterface& module = m_port->GetMonitorInterface();
        // The old module goes first and the steering is set before Initialize, since the module
        // reads it when it is loaded.
        module.Uninitialize();
        ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_MONITOR", steering);
        EXPECT_EQ(
            module.Initialize(m_package.Name(), m_port->GetPortName(), m_port->GetConnection()),
            MonitorInitResult::Initialized);
        EXPECT_EQ(module.GetVersion(), 2u);
        ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_LOG", nullptr);
    }

    // UseModule clears the variable after loading, so the log holds only what came later. An unset
    // variable gives length 0 and thus an empty text.
    static std::wstring ModuleLog()
    {
        std::wstring log(8192, L'\0');
        log.resize(::GetEnvironmentVariableW(L"TARNVIK_CONFIG_LOG", log.data(), 8192));
        return log;
    }

    // Adds one step to the pass. The text goes into the markup unescaped, so name and command must
    // not contain markup characters.
    void Execute(const char* name, const std::string& command)
    {
        Request("<query action='execute' name='" + std::string(name) + "'>" + command + "</query>");
    }

    // The limit of ten cycles keeps a pass that does not end from hanging the test; the last check
    // then reports it.
    void RunPass()
    {
        ASSERT_TRUE(Monitor().StartQueryPass());
        Monitor().AdvanceQuery();
        for (int cycle = 0; Monitor().IsQueryPassRunning() && cycle < 10; ++cycle)
            Monitor().RunQueryPass();
        EXPECT_FALSE(Monitor().IsQueryPassRunning());
    }

    // Steps count from 0 in the order they were executed. A missing step gives "?", which tells it
    // apart from an empty answer.
    std::string Response(int32_t index)
    {
        OScopedLock lock(Monitor().GetQueryPassLock());
        const QueryProperties* step = Monitor().GetQueryProperties(index);
        return step != nullptr ? std::string(step->response.begin(), step->response.end()) : "?";
    }

    // Hides the base fixture's Queue(), which is why the tests here call that one as
    // QueryPortTest::Queue().
    void Queue(const char* id, const std::string& command)
    {
        Request("<query id='q1'><request name='n' id='" + std::string(id) + "'>" + command +
                "</request></query>");
    }

    std::unique_ptr<QueryRequest> Copy(const char* id)
    {
        return QueryPortTest::Queue().GetCopy("q1", id);
    }

    PackagedPrinter m_package{L"Tarnvik Query Rating"};
};

TEST_F(QueryRatingTest, ThePassTakesAnAnswerAsCompleteWhenTheModuleSaysSo)
{
    Execute("a", "Q1");
    Execute("b", "Q2");
    // Rated complete at the end mark, without waiting for the printer to fall silent: the
    // bytes behind it belong to the next answer.
    m_printer->Answer({"ab", "c" + End(), "de" + End()});

    RunPass();

    EXPECT_EQ(Response(0), "abc" + End());
    EXPECT_EQ(Response(1), "de" + End());
    // Two reads for the first answer, "ab" and then "c" with the end mark, and one for the second.
    EXPECT_EQ(m_printer->reads, 3);
    // A pass that succeeded leaves the state at Running; that it has ended is told by
    // IsQueryPassRunning.
    EXPECT_EQ(Monitor().GetQueryState(), QueryState::Running);
    EXPECT_EQ(ModuleLog(), L"mnotify:23 mnotify:24 mnotify:23 mnotify:24");
    EXPECT_EQ(m_port->GetMonitorInterface().GetContextBlock()->data, nullptr);
}

TEST_F(QueryRatingTest, ThePassGivesUpOnAnAnswerThatStaysUnfinishedOrFails)
{
    struct Case
    {
        const char* what;
        std::string answer;
        bool timesOut;
    };
    const Case cases[] = {
        {"rated unfinished until the time-out", "abc", true},
        {"rated failed", Unknown(), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new job drops the steps of the case before, so index 0 is this case's first step
        // again. The printer's record adds up across cases and is cleared separately.
        m_port->StartJob();
        m_printer->received.clear();
        Execute("a", "Q1");
        Execute("b", "Q2");
        m_printer->Answer({c.answer});
        const uint64_t start = m_clock.Ticks();

        RunPass();

        EXPECT_EQ(m_printer->received, "Q1") << "a later step was sent";
        EXPECT_EQ(Response(0), c.answer);
        EXPECT_EQ(Monitor().GetQueryState(), QueryState::Failed);
        // Checks both directions: the unfinished answer must use up more than 30000 ms, and the
        // failed one must end the pass without that wait.
        EXPECT_EQ(m_clock.Ticks() - start > 30000, c.timesOut);
    }
}

TEST_F(QueryRatingTest, ARatingTheModuleShouldNotGiveCountsAsMoreToCome)
{
    // Loads the module a second time, replacing the unsteered one from the constructor.
    UseModule(L"rating=7");
    Execute("a", "Q1");
    // Taken as no rating, the silence after the bytes would end the answer as complete.
    m_printer->Answer({"abc"});
    const uint64_t start = m_clock.Ticks();

    RunPass();

    EXPECT_EQ(Response(0), "abc");
    EXPECT_EQ(Monitor().GetQueryState(), QueryState::Failed);
    EXPECT_GT(m_clock.Ticks() - start, 30000u);
}

// Neither answer is followed by an empty chunk, so it is the rating that separates them.
TEST_F(QueryRatingTest, AQueuedAnswerEndsAtTheModulesRating)
{
    Queue("rated", "Q1");
    Queue("unknown", "Q2");
    m_printer->Answer({"ok" + End(), Unknown()});

    QueryPortTest::Queue().ProcessQueries(*m_port);

    EXPECT_EQ(Copy("rated")->status, QueryStatus::Complete);
    // Each Copy is a new object, so begin and end have to come from one that is kept.
    const auto rated = Copy("rated");
    EXPECT_EQ(std::string(rated->response.begin(), rated->response.end()), "ok" + End());
    EXPECT_EQ(Copy("unknown")->status, QueryStatus::Failed);
    // The first three entries belong to the completed request and the last two to the failed one,
    // which gets no 24. The 25 appears for queued requests but not in a pass.
    EXPECT_EQ(ModuleLog(), L"mnotify:23 mnotify:25 mnotify:24 mnotify:23 mnotify:25");
    // The failed request's options are no longer pointed at.
    EXPECT_EQ(m_port->GetMonitorInterface().GetContextBlock()->queryText, nullptr);
}

} // namespace
