// Jobs through the exports of the built DLL to printers behind the host's own port: serial,
// parallel and USB ports, and a port that no kind claims. The host's port carries every byte;
// each kind hands the host's port its own time-outs after the host's document starts, and a
// Bluetooth COM port can put off the end of the host's document, for the next job must not
// start before the printer has seen the last one end.
#include "SimHostPort.h"
#include "core/registry/PrinterRegistry.h"
#include "core/spooler/Printer.h"
#include "core/spooler/TestPrinters.h"
#include "support/SpooledJob.h"
#include "support/TestModule.h"

#include <gmock/gmock.h>

#include <windows.h>
#include <winsplp.h>

#include <optional>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testsupport::LoadedModule;
using testsupport::TestDrivers;
using testsupport::TestPrinters;

namespace
{

constexpr DWORD kWaitMs = 10000;

class HostPortJobTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    void SetUp() override
    {
        ASSERT_NE(m_dll.Get(), nullptr) << "LoadLibrary failed with " << ::GetLastError();
        ASSERT_TRUE(m_exports.AllFound());
        m_printerName = m_printers.Add(L"Host Port Job", L"FILE:");
        testsupport::MarkDriverDataInitialized(m_printerName);
    }

    // A Bluetooth printer whose host document ends the given time after each job.
    void PutOffDocumentEnds(DWORD periodMs)
    {
        PrinterRegistry registry(m_printerName);
        const BYTE on = 1;
        ASSERT_GT(registry.SetValue(OString("Settings:Bluetooth Delayed Close"), &on, sizeof(on),
                                    REG_BINARY),
                  0);
        ASSERT_GT(registry.SetValue(OString("Settings:Bluetooth Delayed Close Period"), &periodMs,
                                    sizeof(periodMs), REG_DWORD),
                  0);
    }

    // No read entry point: the port runs without a status-monitor thread, so the host's port
    // hears only of the jobs.
    HANDLE OpenPort(sim::SimHostPort& host, const wchar_t* portName)
    {
        host.Remove(&MONITOR2::pfnReadPort);
        HANDLE port = nullptr;
        std::wstring name = portName;
        EXPECT_TRUE(m_exports.open(nullptr, host.MonitorHandle(), name.data(),
                                   const_cast<wchar_t*>(m_printerName.GetWideText()), &port,
                                   host.Table()));
        return port;
    }

    void PrintJob(HANDLE port, DWORD jobId, const std::string& data)
    {
        testsupport::PrintWholeJob(m_exports, port, m_printerName, jobId, data);
    }

    // The host's calls that carry documents and data; the status questions that a parallel
    // port sends through the host's printer-data entry point are left out.
    static std::vector<std::string> JobCalls(const sim::SimHostPort& host)
    {
        std::vector<std::string> names;
        for (const std::string& name : host.CallNames())
        {
            if (name == "GetPrinterDataFromPort" ||
                (name == "WritePort" && !names.empty() && names.back() == "WritePort"))
                continue;
            names.push_back(name);
        }
        return names;
    }

    static std::vector<COMMTIMEOUTS> TimeoutsSet(const sim::SimHostPort& host)
    {
        std::vector<COMMTIMEOUTS> set;
        for (const sim::HostPortCall& call : host.Calls())
        {
            if (call.name == "SetPortTimeOuts")
                set.push_back(call.timeouts);
        }
        return set;
    }

    static std::string Written(const sim::SimHostPort& host)
    {
        const std::vector<BYTE> bytes = host.Written();
        return std::string(bytes.begin(), bytes.end());
    }

    LoadedModule m_dll{testsupport::kModuleFileName};
    testsupport::PortExports m_exports{m_dll};
    TestPrinters m_printers;
    OString m_printerName;
};

TEST_F(HostPortJobTest, EachKindHandsTheHostPortItsTimeoutsOnceAndTheHostCarriesTheJobs)
{
    struct Case
    {
        const wchar_t* port;
        std::optional<COMMTIMEOUTS> timeouts; // none: all zero, which leaves the host's own
    };
    const Case cases[] = {
        {L"COM1:", COMMTIMEOUTS{200, 0, 1000, 0, 0}},
        {L"LPT1:", COMMTIMEOUTS{100, 0, 250, 0, 0}},
        {L"USB001", COMMTIMEOUTS{200, 0, 1000, 0, 0}},
        {L"LABELS_OF_ANOTHER_MAKER", std::nullopt},
    };
    const std::string jobs[] = {"first label <zarp>x&lt;y</zarp> end", "second label"};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "port " << OString(c.port).GetNarrowText());
        sim::SimHostPort host;
        const HANDLE port = OpenPort(host, c.port);
        ASSERT_NE(port, nullptr);
        for (DWORD i = 0; i < 2; ++i)
        {
            PrintJob(port, 0x40 + i, jobs[i]);
            // Without a put-off end, the host's document ends inside the port's.
            EXPECT_EQ(host.CountOf("EndDocPort"), i + 1);
        }
        EXPECT_TRUE(m_exports.close(port));

        EXPECT_EQ(Written(host), "first label x<y end" + jobs[1]);
        std::vector<std::string> expected = {"OpenPort", "StartDocPort"};
        if (c.timeouts)
            expected.push_back("SetPortTimeOuts");
        for (const char* call :
             {"WritePort", "EndDocPort", "StartDocPort", "WritePort", "EndDocPort", "ClosePort"})
            expected.emplace_back(call);
        EXPECT_THAT(JobCalls(host), ElementsAreArray(expected));

        const std::vector<COMMTIMEOUTS> set = TimeoutsSet(host);
        ASSERT_EQ(set.size(), c.timeouts ? 1u : 0u);
        if (c.timeouts)
        {
            EXPECT_EQ(set[0].ReadIntervalTimeout, c.timeouts->ReadIntervalTimeout);
            EXPECT_EQ(set[0].ReadTotalTimeoutMultiplier, c.timeouts->ReadTotalTimeoutMultiplier);
            EXPECT_EQ(set[0].ReadTotalTimeoutConstant, c.timeouts->ReadTotalTimeoutConstant);
            EXPECT_EQ(set[0].WriteTotalTimeoutMultiplier, c.timeouts->WriteTotalTimeoutMultiplier);
            EXPECT_EQ(set[0].WriteTotalTimeoutConstant, c.timeouts->WriteTotalTimeoutConstant);
        }
    }
}

TEST_F(HostPortJobTest, BluetoothPortsNextJobStartsOnlyAfterThePutOffEndOfTheLast)
{
    PutOffDocumentEnds(200);
    sim::SimHostPort host;
    const HANDLE port = OpenPort(host, L"COM7:");
    ASSERT_NE(port, nullptr);
    PrintJob(port, 0x51, "first label");
    PrintJob(port, 0x52, "second label");
    // The last job's end is put off as well, and comes once its period has run out.
    ASSERT_TRUE(host.WaitForCalls("EndDocPort", 2, kWaitMs));
    EXPECT_TRUE(m_exports.close(port));

    EXPECT_EQ(Written(host), "first labelsecond label");
    EXPECT_THAT(JobCalls(host),
                ElementsAre("OpenPort", "StartDocPort", "SetPortTimeOuts", "WritePort",
                            "EndDocPort", "StartDocPort", "WritePort", "EndDocPort", "ClosePort"));
}

TEST_F(HostPortJobTest, BluetoothPortClosedWhileItsEndIsPutOffLeavesTheDocumentToTheHost)
{
    PutOffDocumentEnds(600000);
    sim::SimHostPort host;
    const HANDLE port = OpenPort(host, L"COM8:");
    ASSERT_NE(port, nullptr);
    PrintJob(port, 0x61, "only label");
    EXPECT_EQ(host.CountOf("EndDocPort"), 0u);

    // The close does not wait out the period, and ends no document itself: the host's close
    // of its port ends it.
    EXPECT_TRUE(m_exports.close(port));
    EXPECT_EQ(Written(host), "only label");
    EXPECT_THAT(JobCalls(host), ElementsAre("OpenPort", "StartDocPort", "SetPortTimeOuts",
                                            "WritePort", "ClosePort"));
}

} // namespace
