// Printer queries through the exports of the built DLL, answered by the simulated printer on a
// TCP/IP port: a job's "/query" commands go out once its data end, while the job waits, and a
// later request reads the answers; a queued "/request" is run by the status monitor between
// jobs and read back when it is complete.
#include "SimHostPort.h"
#include "SimPrinter.h"
#include "SimStatusLanguage.h"
#include "core/registry/PrinterRegistry.h"
#include "core/spooler/Printer.h"
#include "core/spooler/TestPrinters.h"
#include "portmon/PackagedPrinter.h"
#include "support/SpooledJob.h"
#include "support/TcpPortSettings.h"
#include "support/TestModule.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winsplp.h>

#include <random>
#include <string>

using testsupport::LoadedModule;
using testsupport::PackagedPrinter;
using testsupport::TcpPortAddress;
using testsupport::TcpPortSettings;
using testsupport::TestDrivers;

namespace
{

using GetPrinterDataExport = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, void*, DWORD, void*, DWORD,
                                           DWORD*);

constexpr wchar_t kConfigModule[] = L"Tarnvik_ConfigModule_TST.dll";
constexpr DWORD kWaitMs = 20000;
std::string End()
{
    return std::string(1, static_cast<char>(simlanguage::EndOfAnswer));
}

// The printer's query command for a name.
std::string Query(const std::string& name)
{
    return std::string(reinterpret_cast<const char*>(simlanguage::QueryPrefix),
                       sizeof(simlanguage::QueryPrefix)) +
           name + '\r';
}

class QueryJobTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    QueryJobTest()
    {
        // The module watches network ports and asks nothing of the write path.
        ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_MONITOR", L"caps0=0 caps1=0x8");
    }
    ~QueryJobTest() override { ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_MONITOR", nullptr); }

    void SetUp() override
    {
        ASSERT_NE(m_dll.Get(), nullptr) << "LoadLibrary failed with " << ::GetLastError();
        m_open = m_dll.Export<testsupport::OpenPortExExport>("PMIE_OpenPortEx");
        m_startDoc = m_dll.Export<testsupport::StartDocPortExport>("PMIE_StartDocPort");
        m_write = m_dll.Export<testsupport::WritePortExport>("PMIE_WritePort");
        m_endDoc = m_dll.Export<testsupport::EndDocPortExport>("PMIE_EndDocPort");
        m_getData = m_dll.Export<GetPrinterDataExport>("PMIE_GetPrinterDataFromPort");
        m_close = m_dll.Export<testsupport::ClosePortExport>("PMIE_ClosePort");
        ASSERT_TRUE(m_open && m_startDoc && m_write && m_endDoc && m_getData && m_close);
        ASSERT_TRUE(m_printer);
        m_package.AddModule(kConfigModule);
        testsupport::MarkDriverDataInitialized(m_package.Name());
        m_printer.WithPrinter([](sim::SimPrinterEngine& printer) {
            printer.SetQueryAnswer("HS", "head closed");
            printer.SetQueryAnswer("PC", "42 labels");
        });
    }

    HANDLE OpenPort()
    {
        HANDLE port = nullptr;
        std::wstring portName = m_tcpPort.PortName();
        EXPECT_TRUE(m_open(nullptr, m_host.MonitorHandle(), portName.data(),
                           const_cast<wchar_t*>(m_package.Name().GetWideText()), &port,
                           m_host.Table()));
        return port;
    }

    // Runs a ZARP request written into a printer-data value name, as a client does.
    std::string Ask(HANDLE port, const std::string& request)
    {
        std::wstring name(request.begin(), request.end());
        char answer[512] = {};
        DWORD returned = 0;
        EXPECT_TRUE(m_getData(port, 0, name.data(), nullptr, 0, answer, sizeof answer, &returned))
            << request;
        return std::string(answer, returned);
    }

    // Asks again until the answer is the one wanted or the time is up; the last answer.
    std::string AskUntil(HANDLE port, const std::string& request, const std::string& wanted)
    {
        const ULONGLONG deadline = ::GetTickCount64() + kWaitMs;
        std::string answer = Ask(port, request);
        while (answer != wanted && ::GetTickCount64() < deadline)
        {
            ::Sleep(20);
            answer = Ask(port, request);
        }
        return answer;
    }

    void PrintJob(HANDLE port, const std::string& stream)
    {
        DOC_INFO_1W info{const_cast<wchar_t*>(L"queries"), nullptr, const_cast<wchar_t*>(L"RAW")};
        ASSERT_TRUE(m_startDoc(port, const_cast<wchar_t*>(m_package.Name().GetWideText()), 0, 1,
                               reinterpret_cast<BYTE*>(&info)));
        std::mt19937 random(7);
        testsupport::Spool(m_write, port, stream, random, 64);
        EXPECT_TRUE(m_endDoc(port));
    }

    std::string Received() const
    {
        const auto bytes = m_printer.Received();
        return std::string(bytes.begin(), bytes.end());
    }

    LoadedModule m_dll{testsupport::kModuleFileName};
    sim::SimHostPort m_host;
    sim::SimPrinter m_printer;
    TcpPortSettings m_tcpPort{testsupport::UniqueName(L"IP_127.0.0.1_"),
                              TcpPortAddress{.portNumber = m_printer.Port()}};
    PackagedPrinter m_package{L"Tcp Query Job"};
    testsupport::OpenPortExExport m_open = nullptr;
    testsupport::StartDocPortExport m_startDoc = nullptr;
    testsupport::WritePortExport m_write = nullptr;
    testsupport::EndDocPortExport m_endDoc = nullptr;
    GetPrinterDataExport m_getData = nullptr;
    testsupport::ClosePortExport m_close = nullptr;
};

TEST_F(QueryJobTest, AJobsQueriesAreAnsweredBeforeItEndsAndReadLater)
{
    HANDLE port = OpenPort();
    ASSERT_NE(port, nullptr);

    PrintJob(port, "<zarp><query action='execute' name='head'>" + Query("HS") +
                       "</query><query action='execute' name='count'>" + Query("PC") +
                       "</query></zarp>label<zarp><end/></zarp>");

    // The commands went to the printer as queries, not as print data.
    EXPECT_EQ(Received(), "label");
    EXPECT_EQ(Ask(port, "<query action='get' value='complete'/>"), "2");
    EXPECT_EQ(Ask(port, "<query action='get' value='status'/>"), "-1");
    EXPECT_EQ(Ask(port, "<query action='get' value='response' name='head'/>"),
              "head closed" + End());
    EXPECT_EQ(Ask(port, "<query action='get' value='response' index='1'/>"), "42 labels" + End());
    EXPECT_TRUE(m_close(port));
}

TEST_F(QueryJobTest, AQueuedRequestIsAnsweredAndReadBack)
{
    HANDLE port = OpenPort();
    ASSERT_NE(port, nullptr);

    EXPECT_EQ(Ask(port, "<query name='Counters' id='q1'><request name='labels' id='r1' "
                        "responsePattern='labels.'>" +
                            Query("PC") + "</request></query>"),
              "");
    EXPECT_EQ(AskUntil(port, "<request query='q1' id='r1' get='status'/>", "2"), "2");
    EXPECT_EQ(Ask(port, "<request query='q1' id='#1' get='response'/>"), "42 labels" + End());
    EXPECT_EQ(Ask(port, "<query id='q1' get='requests'/>"), "r1\r\n");
    EXPECT_TRUE(m_close(port));
}

} // namespace
