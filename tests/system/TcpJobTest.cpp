// Jobs through the exports of the built DLL to a printer on a TCP/IP port, made as the spooler
// makes them: the port takes its own connection to the printer's raw port on loopback, and at
// the end of the document tells the spooler the job is done by deleting it. A printer that stops
// reading for a while fills the socket; the bytes must still arrive once and in order.
#include "SimHostPort.h"
#include "SimPrinter.h"
#include "SimSpooler.h"
#include "core/registry/PrinterRegistry.h"
#include "core/spooler/Printer.h"
#include "core/spooler/TestPrinters.h"
#include "portmon/PackagedPrinter.h"
#include "support/ByteCompare.h"
#include "support/SpooledJob.h"
#include "support/TcpPortSettings.h"
#include "support/TestModule.h"

#include <gmock/gmock.h>

#include <windows.h>
#include <winsplp.h>

#include <random>
#include <string>
#include <thread>

using testsupport::FirstDifference;
using testsupport::FirstSeed;
using testsupport::Job;
using testsupport::LoadedModule;
using testsupport::PackagedPrinter;
using testsupport::RandomJob;
using testsupport::Spool;
using testsupport::TcpPortAddress;
using testsupport::TcpPortSettings;
using testsupport::TestDrivers;
using testsupport::TestPrinters;

namespace
{

constexpr DWORD kWaitMs = 10000;
constexpr wchar_t kConfigModule[] = L"Tarnvik_ConfigModule_TST.dll";
// Enough print data to fill the printer's small receive buffer and the sender's socket.
constexpr size_t kSocketFillingBytes = size_t{256} * 1024;

std::string Text(const std::vector<BYTE>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// What the driver's protocol module heard since the variable was cleared.
std::wstring ProtocolModuleLog()
{
    std::wstring log(8192, L'\0');
    log.resize(::GetEnvironmentVariableW(L"TARNVIK_CONFIG_LOG", log.data(), 8192));
    return log;
}

class TcpJobTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    void SetUp() override
    {
        ASSERT_NE(m_dll.Get(), nullptr) << "LoadLibrary failed with " << ::GetLastError();
        ASSERT_TRUE(m_printer);
        ASSERT_TRUE(m_exports.AllFound());
        m_host.Remove(&MONITOR2::pfnReadPort);
    }

    // The socket closes at the end of each document rather than lingering for the next.
    static void CloseAtEndOfDocument(const OString& printerName)
    {
        PrinterRegistry registry(printerName);
        const DWORD period = 0;
        ASSERT_GT(registry.SetValue(OString("Settings:TCP Port Delayed Close Period"), &period,
                                    sizeof(period), REG_DWORD),
                  0);
    }

    HANDLE OpenPort(const OString& printerName)
    {
        HANDLE port = nullptr;
        std::wstring portName = m_tcpPort.PortName();
        EXPECT_TRUE(m_exports.open(nullptr, m_host.MonitorHandle(), portName.data(),
                                   const_cast<wchar_t*>(printerName.GetWideText()), &port,
                                   m_host.Table()));
        return port;
    }

    // The spooler's job for the document, as an application's StartDoc leaves it.
    static DWORD SpoolerJob(const OString& printerName)
    {
        const Printer printer = TestPrinters::OpenForAdministration(printerName);
        DOC_INFO_1W info{const_cast<wchar_t*>(L"label run"), nullptr, const_cast<wchar_t*>(L"RAW")};
        return ::StartDocPrinterW(printer.Handle(), 1, reinterpret_cast<BYTE*>(&info));
    }

    bool StartDoc(HANDLE port, const OString& printerName, DWORD jobId)
    {
        DOC_INFO_1W info{const_cast<wchar_t*>(L"label run"), nullptr, const_cast<wchar_t*>(L"RAW")};
        return m_exports.startDoc(port, const_cast<wchar_t*>(printerName.GetWideText()), jobId, 1,
                                  reinterpret_cast<BYTE*>(&info)) != FALSE;
    }

    static bool DeletedBySpoolerCommand(const OString& printerName, DWORD jobId)
    {
        SimSpoolerJobState state{};
        return SimSpooler_GetJobState(printerName.GetWideText(), jobId, &state) &&
               (state.commandsReceived & SimSpoolerCommandBit(JOB_CONTROL_DELETE)) != 0;
    }

    // One document of random ZARP and print data, cut anywhere by the spooler, while the printer
    // stops reading until the port's socket is full and then goes on.
    void PrintStalledJob(HANDLE port, const OString& printerName, DWORD jobId, uint32_t seed,
                         Job& job)
    {
        std::mt19937 random(seed);
        job = RandomJob(random);
        job.Plain(testsupport::RandomPlain(random, kSocketFillingBytes));
        const size_t maxCut = std::uniform_int_distribution<size_t>(1, 8192)(random);
        ASSERT_TRUE(StartDoc(port, printerName, jobId));
        m_printer.Stall();
        std::thread resume([this] {
            ::Sleep(200);
            m_printer.Resume();
        });
        Spool(m_exports.write, port, job.stream, random, maxCut);
        resume.join();
        EXPECT_TRUE(m_exports.endDoc(port));
    }

    LoadedModule m_dll{testsupport::kModuleFileName};
    testsupport::PortExports m_exports{m_dll};
    sim::SimHostPort m_host;
    sim::SimPrinter m_printer;
    TcpPortSettings m_tcpPort{testsupport::UniqueName(L"IP_127.0.0.1_"),
                              TcpPortAddress{.portNumber = m_printer.Port()}};
};

TEST_F(TcpJobTest, StalledJobReachesThePrinterOnceAndInOrderAndTheSpoolerJobIsDeleted)
{
    TestPrinters printers;
    const OString printerName = printers.Add(L"Tcp Job", L"FILE:");
    testsupport::MarkDriverDataInitialized(printerName);
    CloseAtEndOfDocument(printerName);
    const uint32_t firstSeed = FirstSeed("TcpJobTest", "TARNVIK_TCP_JOB_SEED");

    HANDLE port = OpenPort(printerName);
    ASSERT_NE(port, nullptr);
    std::string expected;
    for (uint32_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(::testing::Message() << "seed " << firstSeed + i);
        const DWORD jobId = SpoolerJob(printerName);
        ASSERT_NE(jobId, 0u);
        Job job;
        PrintStalledJob(port, printerName, jobId, firstSeed + i, job);
        expected += job.expected;

        // Each document has its own connection, closed at the document's end.
        ASSERT_TRUE(m_printer.WaitForSenderClose(i + 1, kWaitMs));
        const auto connections = m_printer.ReceivedPerConnection();
        ASSERT_EQ(connections.size(), i + 1);
        const std::string received = Text(connections.back());
        EXPECT_EQ(FirstDifference(received, job.expected), std::string::npos)
            << "received " << received.size() << " of " << job.expected.size();
        EXPECT_TRUE(DeletedBySpoolerCommand(printerName, jobId));
    }
    EXPECT_TRUE(m_exports.close(port));
    EXPECT_EQ(FirstDifference(Text(m_printer.Received()), expected), std::string::npos);
    EXPECT_EQ(m_printer.Connections(), 2u);
}

TEST_F(TcpJobTest, ProtocolModuleCarriesThePrintDataAndHearsTheJobStartAndEnd)
{
    // The module passes on at most 1000 bytes a call, so the port must offer the rest again.
    ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_PROTOCOL", L"caps=0x3 limit=1000");
    ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_LOG", nullptr);
    {
        PackagedPrinter printer(L"Tcp Protocol Job");
        printer.AddModule(kConfigModule);
        testsupport::MarkDriverDataInitialized(printer.Name());
        CloseAtEndOfDocument(printer.Name());
        const uint32_t seed = FirstSeed("TcpJobTest", "TARNVIK_TCP_JOB_SEED");

        HANDLE port = OpenPort(printer.Name());
        ASSERT_NE(port, nullptr);
        const DWORD jobId = SpoolerJob(printer.Name());
        ASSERT_NE(jobId, 0u);
        Job job;
        PrintStalledJob(port, printer.Name(), jobId, seed, job);
        ASSERT_TRUE(m_printer.WaitForSenderClose(1, kWaitMs));
        EXPECT_TRUE(m_exports.close(port));

        const std::string received = Text(m_printer.Received());
        EXPECT_EQ(FirstDifference(received, job.expected), std::string::npos)
            << "received " << received.size() << " of " << job.expected.size();
        EXPECT_EQ(m_printer.Connections(), 1u);
        EXPECT_TRUE(DeletedBySpoolerCommand(printer.Name(), jobId));
        const std::wstring log = ProtocolModuleLog();
        const size_t jobStart = log.find(L"notify:11");
        const size_t jobEnd = log.find(L"notify:12");
        EXPECT_NE(jobStart, std::wstring::npos);
        EXPECT_NE(jobEnd, std::wstring::npos);
        EXPECT_LT(jobStart, jobEnd);
    }
    ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_PROTOCOL", nullptr);
    ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_LOG", nullptr);
}

} // namespace
