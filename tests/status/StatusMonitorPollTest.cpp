// One status poll at a time, on the test's thread, through the test family's status module to a
// scripted printer: answers that come in pieces, several at once or filling a whole chunk; a
// printer that does not answer; the module's own direct status; the pacing of requests inside
// a job; and the poll cycle's bracket around the request.
#include "status/StatusCode.h"
#include "status/StatusMonitorFixture.h"
#include "status/StatusRecords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using statustest::Bytes;
using statustest::HeadOpenCode;
using statustest::PaperOutCode;
using statustest::Record;
using statustest::ScriptedPrinter;
using statustest::StatusMonitorTest;

namespace
{

Bytes Join(Bytes first, const Bytes& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

std::wstring ModuleLog()
{
    std::wstring log(8192, L'\0');
    log.resize(::GetEnvironmentVariableW(L"TARNVIK_CONFIG_LOG", log.data(), 8192));
    return log;
}

class StatusMonitorPollTest : public StatusMonitorTest
{
protected:
    ~StatusMonitorPollTest() override { ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_LOG", nullptr); }

    // A port whose status module is set up, on this thread; the monitor's thread never runs.
    ScriptedPrinter& Port(ConnectionType type, const wchar_t* module = L"version=2")
    {
        SetModule(module);
        ScriptedPrinter& printer = MakePort(type);
        EXPECT_EQ(Monitor().InitializeMonitorInterface(), MonitorInitResult::Initialized);
        ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_LOG", nullptr);
        return printer;
    }
    bool Signalled() { return m_port->GetStatusEvents().WaitForStatusPublished(0); }
    bool KnownBidirectionalStored()
    {
        PrinterRegistry registry(m_printer.Name());
        BYTE value = 0;
        return registry.QueryValue(OString("DATA:Monitor/Ports/[PORT]/Known Bidirectional"), &value,
                                   1) == 1 &&
               value == 1;
    }
};

TEST_F(StatusMonitorPollTest, AnswersArePublishedWhateverTheirShape)
{
    const Bytes paperOut = Record(simlanguage::State::PaperOut, 1000);
    // Line noise that the module consumes without a status, ahead of a record, to one chunk.
    const Bytes noise(StatusMonitor::ChunkSize - paperOut.size(), 'n');
    struct Case
    {
        const char* name;
        std::vector<Bytes> chunks;
        size_t reads;
        bool answerComplete; // a last chunk that filled the whole buffer leaves it open
    };
    const Case cases[] = {
        {"record in two reads",
         {Bytes(paperOut.begin(), paperOut.begin() + 25),
          Bytes(paperOut.begin() + 25, paperOut.end())},
         2,
         true},
        {"two records in one read", {Join(Record(0, 3000), paperOut)}, 1, true},
        {"a full last chunk", {Join(noise, paperOut)}, 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptedPrinter& printer = Port(ConnectionType::TCP);
        printer.AnswerWith(c.chunks);
        EXPECT_TRUE(Monitor().RequestStatus(printer));

        EXPECT_EQ(printer.Requests(), 1u);
        EXPECT_EQ(printer.reads.load(), c.reads);
        EXPECT_EQ(FirstCode(), PaperOutCode);
        EXPECT_TRUE(Monitor().IsStatusParsed());
        const InputBufferMeter::Reading buffer = m_port->GetInputBufferMeter().Get();
        EXPECT_EQ(buffer.size, 8192u);
        EXPECT_EQ(buffer.freeSpace, 1000);
        EXPECT_EQ(Signalled(), c.answerComplete);
        EXPECT_EQ(ModuleLog().find(L"mnotify:22") != std::wstring::npos, c.answerComplete)
            << std::string(ModuleLog().begin(), ModuleLog().end());
        EXPECT_TRUE(KnownBidirectionalStored());

        DropPort();
    }
}

TEST_F(StatusMonitorPollTest, NetworkPrinterIsReportedSilentOnlyOnceItHasAnswered)
{
    ScriptedPrinter& printer = Port(ConnectionType::TCP);
    EXPECT_TRUE(Monitor().RequestStatus(printer));
    EXPECT_EQ(FirstCode(), StatusCode::Ready);
    EXPECT_FALSE(KnownBidirectionalStored());

    printer.AnswerWith({Record(0)});
    EXPECT_TRUE(Monitor().RequestStatus(printer));
    EXPECT_TRUE(KnownBidirectionalStored());

    printer.AnswerWith({});
    EXPECT_TRUE(Monitor().RequestStatus(printer));
    EXPECT_EQ(FirstCode(), StatusCode::NoResponse);
}

TEST_F(StatusMonitorPollTest, SerialPrinterThatFailsASendOrAnAnswerIsReportedSilent)
{
    for (const bool sendFails : {true, false})
    {
        SCOPED_TRACE(sendFails ? "send fails" : "no answer");
        ScriptedPrinter& printer = Port(ConnectionType::COM);
        printer.writeFails = sendFails;
        EXPECT_TRUE(Monitor().RequestStatus(printer));
        EXPECT_EQ(FirstCode(), StatusCode::NoResponse);
        DropPort();
    }
}

TEST_F(StatusMonitorPollTest, DirectStatusOfTheModuleTakesThePlaceOfTheRequest)
{
    ScriptedPrinter& printer = Port(ConnectionType::USB, L"version=2 direct=1");
    printer.AnswerWith({Record(simlanguage::State::HeadOpen)});
    EXPECT_TRUE(Monitor().RequestStatus(printer));
    EXPECT_EQ(FirstCode(), HeadOpenCode);
    EXPECT_TRUE(Signalled());
    // The module asked the printer itself: no request of ours was built.
    EXPECT_EQ(ModuleLog().find(L"mnotify:21"), std::wstring::npos);
}

TEST_F(StatusMonitorPollTest, VersionOneModuleParsesTheAnswer)
{
    ScriptedPrinter& printer = Port(ConnectionType::TCP, L"version=1");
    ASSERT_EQ(m_port->GetMonitorInterface().GetVersion(), 1u);
    printer.AnswerWith({Record(simlanguage::State::PaperOut)});
    EXPECT_TRUE(Monitor().RequestStatus(printer));
    EXPECT_EQ(FirstCode(), PaperOutCode);
    EXPECT_EQ(printer.sent.size(), 1u);
}

TEST_F(StatusMonitorPollTest, RequestInsideAJobWaitsForTheRestOfTheIntervalSinceTheLastOutput)
{
    ScriptedPrinter& printer = Port(ConnectionType::TCP);
    SetDword("Status/Status Monitoring Mode", 1);
    PrinterRegistry registry(m_printer.Name());
    const BYTE on = 1;
    ASSERT_GT(
        registry.SetValue(OString("Settings:Status/Verify Page Complete"), &on, 1, REG_BINARY), 0);
    m_port->RefreshDriverSettings(true);
    printer.AnswerWith({Record(0)});

    Monitor().CountJobStart();
    Monitor().SetStatusRequestAllowed(true);
    m_port->GetJobMarks().SetFirstWrite(false);
    ASSERT_TRUE(Monitor().RequestStatus(printer));
    m_clock.Advance(500);
    Monitor().StampLastOutput();
    m_clock.Advance(300);

    // The last request was 800 ms ago, the last output 300 ms: of the active interval of
    // 1000 ms, 700 ms are still to come.
    const uint64_t before = m_clock.Ticks();
    ASSERT_TRUE(Monitor().RequestStatus(printer));
    EXPECT_EQ(m_clock.Ticks() - before, 700u);
    EXPECT_EQ(printer.Requests(), 2u);
}

TEST_F(StatusMonitorPollTest, QueryOverridesAboveZeroTakeThePlaceOfTheTimeoutSettings)
{
    Port(ConnectionType::TCP);
    EXPECT_EQ(Monitor().GetSendTimeout(), 30000);
    EXPECT_EQ(Monitor().GetResponseTimeout(), 30000);
    SetDword("Status/Send Timeout", 1200);
    SetDword("Status/Response Timeout", 3400);
    m_port->RefreshDriverSettings(true);
    struct Case
    {
        int32_t send;
        int32_t response;
        int32_t sendInUse;
        int32_t responseInUse;
    };
    const Case cases[] = {{0, 0, 1200, 3400}, {-5, -1, 1200, 3400}, {700, 900, 700, 900}};
    for (const Case& c : cases)
    {
        Monitor().SetTimeoutOverrides(c.send, c.response);
        EXPECT_EQ(Monitor().GetSendTimeout(), c.sendInUse) << c.send;
        EXPECT_EQ(Monitor().GetResponseTimeout(), c.responseInUse) << c.response;
    }
}

TEST_F(StatusMonitorPollTest, PollCycleBracketsTheRequest)
{
    struct Case
    {
        const char* name;
        const wchar_t* module;
        bool busy;
        bool documentRefused;
        size_t requests;
        uint32_t code;
        // A status port beside the print port: over to it for the request, then back.
        int statusOpens;
        int closes;
        int opens;
    };
    const Case cases[] = {
        {"print path busy", L"version=2", true, false, 0, StatusCode::Ready, 0, 0, 0},
        {"document refused", L"version=2", false, true, 0, StatusCode::NoResponse, 0, 0, 0},
        {"status beside the print port", L"version=2 caps0=0x2", false, false, 1, StatusCode::Ready,
         1, 2, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptedPrinter& printer = Port(ConnectionType::TCP, c.module);
        printer.AnswerWith({Record(0)});
        printer.startDocFails = c.documentRefused;
        if (c.busy)
            printer.Acquire();
        Monitor().RunPollCycle(true, true);
        if (c.busy)
            printer.Release();

        EXPECT_EQ(printer.Requests(), c.requests);
        EXPECT_EQ(FirstCode(), c.code);
        EXPECT_EQ(printer.statusOpens.load(), c.statusOpens);
        EXPECT_EQ(printer.closes.load(), c.closes);
        EXPECT_EQ(printer.opens.load(), c.opens);
        DropPort();
    }
}

} // namespace
