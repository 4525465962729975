// The status monitor's turns over a printer that answers through the test family's status
// module: when each monitoring mode asks the printer, what leaving a mode does to the status, how
// a printer that has fallen silent is asked again, and a stop in the middle of a read.
#include "status/StatusCode.h"
#include "status/StatusMonitorFixture.h"
#include "status/StatusRecords.h"

#include <gtest/gtest.h>

using statustest::RealClock;
using statustest::Record;
using statustest::ScriptedPrinter;
using statustest::StatusMonitorTest;

namespace
{

class StatusMonitorModesTest : public StatusMonitorTest
{
protected:
    // A monitored TCP/IP port whose printer answers every request as ready.
    ScriptedPrinter& StartPort(DWORD mode, const statustest::Bytes& answer = Record(0))
    {
        ScriptedPrinter& printer = MakePort(ConnectionType::TCP);
        printer.AnswerWith({answer});
        SetDword("Status/Status Monitoring Mode", mode);
        return printer;
    }
    void StartMonitor()
    {
        m_port->StartStatusMonitorThread();
        ASSERT_TRUE(Monitor().WaitForMonitorInterfaceInitialization());
    }
    bool WaitForCode(uint32_t code)
    {
        for (int i = 0; i < 200 && FirstCode() != code; ++i)
            m_clock.Pass(100);
        return FirstCode() == code;
    }
    // A query for the printer's name, due at that tick (0: at once).
    void QueueRequest(const char* id, uint64_t nextRun)
    {
        auto request = std::make_unique<QueryRequest>();
        request->id = id;
        request->command = ByteBuffer("\x1B?QNAME\r", 8);
        request->nextRun = nextRun;
        QueryQueue& queue = Monitor().GetQueryQueue();
        OScopedLock lock(queue.GetLock());
        queue.Append(std::move(request));
    }
    void MarkKnownBidirectional()
    {
        PrinterRegistry registry(m_printer.Name());
        const BYTE value = 1;
        ASSERT_GT(registry.SetValue(OString("DATA:Monitor/Ports/[PORT]/Known Bidirectional"),
                                    &value, 1, REG_BINARY),
                  0);
    }
};

TEST_F(StatusMonitorModesTest, EachModeAsksThePrinterWhenItShould)
{
    struct Case
    {
        const char* name;
        DWORD mode;
        bool jobActive;
        bool resetPending;
        bool reminders;
        bool clientRead;
        size_t requests; // at least; 0: none at all
    };
    // A failed document start makes one poll, which finds the printer ready again.
    // A client's read keeps mode 1 polling for ten seconds; reminders poll every thirty.
    const Case cases[] = {
        {"mode 0 without reminders", 0, true, false, false, false, 0},
        {"mode 0 with reminders", 0, false, false, true, false, 2},
        {"mode 1, ready and idle", 1, false, false, false, false, 0},
        {"mode 1 during a job", 1, true, false, false, false, 2},
        {"mode 1 after a failed document start", 1, false, true, false, false, 1},
        {"mode 1 after a client read", 1, false, false, false, true, 1},
        {"mode 2", 2, false, false, false, false, 2},
        {"mode 3 between jobs", 3, false, false, false, false, 0},
        {"mode 3 during a job", 3, true, false, false, false, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptedPrinter& printer = StartPort(c.mode);
        if (c.jobActive)
        {
            // As the write path does while it waits for a status.
            Monitor().CountJobStart();
            Monitor().SetStatusRequestAllowed(true);
        }
        Monitor().SetResetPending(c.resetPending);
        const BYTE reminders = c.reminders ? 1 : 0;
        ASSERT_GT(PrinterRegistry(m_printer.Name())
                      .SetValue(OString("Settings:Cleaning/Reminders Enabled"), &reminders, 1,
                                REG_BINARY),
                  0);
        StartMonitor();
        if (c.clientRead)
            Monitor().StampClientStatusRead();
        ASSERT_TRUE(m_clock.Pass(60000));
        if (c.requests != 0)
            EXPECT_GE(printer.Requests(), c.requests);
        else
            EXPECT_EQ(printer.Requests(), 0u);
        EXPECT_EQ(FirstCode(), StatusCode::Ready);
        EXPECT_FALSE(Monitor().IsResetPending());
        DropPort();
    }
}

TEST_F(StatusMonitorModesTest, LeavingModeTwoResetsAnErrorToReadyOnce)
{
    ScriptedPrinter& printer = StartPort(2, Record(simlanguage::State::PaperOut));
    StartMonitor();
    ASSERT_TRUE(WaitForCode(statustest::PaperOutCode));

    // Mode 1 asks a printer that is not ready; the reset to ready ends that.
    SetDword("Status/Status Monitoring Mode", 1);
    ASSERT_TRUE(WaitForCode(StatusCode::Ready));
    const size_t requests = printer.Requests();
    ASSERT_TRUE(m_clock.Pass(60000));
    EXPECT_EQ(printer.Requests(), requests);
    EXPECT_EQ(FirstCode(), StatusCode::Ready);
    EXPECT_FALSE(Monitor().IsStatusParsed());
}

TEST_F(StatusMonitorModesTest, SilentPrinterIsAskedAgainAfterAnIntervalWithTheShortTimeout)
{
    MarkKnownBidirectional();
    ScriptedPrinter& printer = StartPort(2);
    printer.AnswerWith({});
    StartMonitor();
    for (int i = 0; i < 100 && printer.Requests() < 3; ++i)
        ASSERT_TRUE(m_clock.Pass(10000));
    ASSERT_GE(printer.Requests(), 3u);
    EXPECT_EQ(FirstCode(), StatusCode::NoResponse);

    // The first answer is awaited for the response time-out of 30 s; once the printer is
    // silent, for 2 s, after an idle interval of 5 s.
    const std::vector<uint64_t> ticks = printer.requestTicks;
    EXPECT_GE(ticks[1] - ticks[0], 30000u);
    EXPECT_GE(ticks[2] - ticks[1], 7000u);
    EXPECT_LT(ticks[2] - ticks[1], 10000u);
}

TEST_F(StatusMonitorModesTest, StopEndsAReadThatWaitsForAnAnswer)
{
    RealClock real;
    Clock::Override useRealTime(real);
    ScriptedPrinter& printer = StartPort(2);
    printer.AnswerWith({});
    SetDword("Status/Response Timeout", 600000);
    SetDword("Status/Idle Polling Interval", 50);
    StartMonitor();
    ASSERT_TRUE(printer.WaitForRequest());
    // The monitor now reads for ten minutes.
    m_port->StopStatusMonitorThread();
    EXPECT_FALSE(Monitor().IsRunning());
}

TEST_F(StatusMonitorModesTest, StopEndsAReadOfAPrinterThatNeverStopsSending)
{
    RealClock real;
    Clock::Override useRealTime(real);
    // The module has no parser, so no status is ever found in what keeps coming.
    SetModule(L"version=2 omit=0x10");
    ScriptedPrinter& printer = StartPort(2);
    printer.Babble(statustest::Bytes(64, 'n'));
    SetDword("Status/Idle Polling Interval", 50);
    StartMonitor();
    ASSERT_TRUE(printer.WaitForRequest());
    m_port->StopStatusMonitorThread();
    EXPECT_FALSE(Monitor().IsRunning());
}

TEST_F(StatusMonitorModesTest, StatusWorkEndsTheWaitForTheNextPoll)
{
    RealClock real;
    Clock::Override useRealTime(real);
    // Without either event the next poll would come after an idle interval of ten minutes.
    for (const bool queryWork : {false, true})
    {
        SCOPED_TRACE(queryWork ? "query work" : "status wanted");
        ScriptedPrinter& printer = StartPort(2);
        SetDword("Status/Idle Polling Interval", 600000);
        StartMonitor();
        const StatusEvents& events = m_port->GetStatusEvents();
        for (size_t poll = 1; poll <= 2; ++poll)
        {
            if (queryWork)
                events.SignalQueryWork();
            else
                events.SignalStatusWanted();
            ASSERT_TRUE(printer.WaitForRequest());
            EXPECT_EQ(printer.Requests(), poll);
        }
        DropPort();
    }
}

TEST_F(StatusMonitorModesTest, DueRequestThatNoCycleCanRunLetsTheMonitorWait)
{
    struct Case
    {
        const char* name;
        bool busy;
        bool documentRefused;
    };
    const Case cases[] = {
        {"print path holds the connection", true, false},
        {"document refused", false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Monitoring is off; only the request brings the monitor to the printer.
        ScriptedPrinter& printer = StartPort(0);
        QueueRequest("now", 0);
        printer.startDocFails = c.documentRefused;
        if (c.busy)
            printer.Acquire();
        StartMonitor();

        // The clock moves on only while the monitor waits: a monitor that tried the cycle
        // again at once would never get there. With monitoring off, a refused document does
        // not make the printer silent.
        ASSERT_TRUE(m_clock.Pass(10000));
        EXPECT_EQ(printer.Requests(), 0u);
        EXPECT_EQ(FirstCode(), StatusCode::Ready);

        // Once the connection is free, the request goes out.
        if (c.busy)
            printer.Release();
        printer.startDocFails = false;
        EXPECT_TRUE(printer.WaitForRequest());
        DropPort();
    }
}

TEST_F(StatusMonitorModesTest, QueuedRequestThatIsNotDueYetLetsTheMonitorWait)
{
    // Nothing else would ask the printer: monitoring is off and the status ready.
    ScriptedPrinter& printer = StartPort(0);
    QueueRequest("later", m_clock.Ticks() + 60000);
    StartMonitor();

    // The clock moves on only while the monitor waits: a monitor that took the request for
    // pending would poll without a pause and never get there.
    ASSERT_TRUE(m_clock.Pass(50000));
    EXPECT_EQ(printer.documents.load(), 0);
    // Once due, the request is run in the next poll.
    ASSERT_TRUE(m_clock.Pass(20000));
    EXPECT_GE(printer.documents.load(), 1);
    EXPECT_GE(printer.Requests(), 1u);
}

} // namespace
