// The status monitor through the exports of the built DLL, over TCP/IP ports on loopback: the
// port's own thread asks the simulated printer for its status through the test family's status
// module and shows what the printer reports in the spooler, with either table version of the
// module, over the status port beside the print port, and over a status connection of its own
// while a job prints.
#include "SimHostPort.h"
#include "SimPrinter.h"
#include "SimSpooler.h"
#include "SimStatusLanguage.h"
#include "core/registry/PrinterRegistry.h"
#include "core/spooler/Printer.h"
#include "core/spooler/TestPrinters.h"
#include "portmon/PackagedPrinter.h"
#include "support/SpooledJob.h"
#include "support/StoredOdometer.h"
#include "support/TcpPortSettings.h"
#include "support/TestModule.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winsock2.h>
#include <winsplp.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

using testsupport::LoadedModule;
using testsupport::PackagedPrinter;
using testsupport::TcpPortAddress;
using testsupport::TcpPortSettings;
using testsupport::TestDrivers;
using testsupport::TestPrinters;

namespace
{

constexpr DWORD kWaitMs = 20000;
constexpr wchar_t kConfigModule[] = L"Tarnvik_ConfigModule_TST.dll";

// A print port that takes each connection in turn, reads it to its end and closes it: the print
// port of a printer whose status port is the one beside it.
class DrainingListener
{
public:
    explicit DrainingListener(uint16_t port)
    {
        WSADATA data{};
        m_started = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
        m_socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = ::htons(port);
        address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
        m_listening =
            m_socket != INVALID_SOCKET &&
            ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(m_socket, SOMAXCONN) == 0;
        if (m_listening)
            m_server = std::thread([this] { Serve(); });
    }
    ~DrainingListener()
    {
        // A listening socket that closes ends the accept it waits in.
        if (m_socket != INVALID_SOCKET)
            ::closesocket(m_socket);
        if (m_server.joinable())
            m_server.join();
        if (m_started)
            ::WSACleanup();
    }
    DrainingListener(const DrainingListener&) = delete;
    DrainingListener& operator=(const DrainingListener&) = delete;

    explicit operator bool() const noexcept { return m_listening; }

private:
    void Serve()
    {
        for (;;)
        {
            const SOCKET connection = ::accept(m_socket, nullptr, nullptr);
            if (connection == INVALID_SOCKET)
                return;
            char buffer[4096];
            while (::recv(connection, buffer, sizeof buffer, 0) > 0)
            {
            }
            ::closesocket(connection);
        }
    }

    bool m_started = false;
    bool m_listening = false;
    SOCKET m_socket = INVALID_SOCKET;
    std::thread m_server;
};

class StatusMonitorSystemTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    void SetUp() override
    {
        ASSERT_NE(m_dll.Get(), nullptr) << "LoadLibrary failed with " << ::GetLastError();
        ASSERT_TRUE(m_calls.AllFound());
    }
    void TearDown() override { ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_MONITOR", nullptr); }

    // A printer whose port polls all the time, in short intervals.
    void Prepare(const PackagedPrinter& printer, const wchar_t* module)
    {
        ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_MONITOR", module);
        printer.AddModule(kConfigModule);
        testsupport::MarkDriverDataInitialized(printer.Name());
        SetDword(printer.Name(), "Settings:Status/Status Monitoring Mode", 2);
        SetDword(printer.Name(), "Settings:Status/Idle Polling Interval", 50);
        SetDword(printer.Name(), "Settings:Status/Active Polling Interval", 50);
        SetDword(printer.Name(), "Settings:TCP Port Delayed Close Period", 0);
    }
    static void SetDword(const OString& printerName, const char* path, DWORD value)
    {
        PrinterRegistry registry(printerName);
        ASSERT_GT(registry.SetValue(OString(path), &value, sizeof value, REG_DWORD), 0);
    }

    HANDLE OpenPort(const OString& printerName, const TcpPortSettings& port)
    {
        HANDLE handle = nullptr;
        std::wstring portName = port.PortName();
        EXPECT_TRUE(m_calls.open(nullptr, m_host.MonitorHandle(), portName.data(),
                                 const_cast<wchar_t*>(printerName.GetWideText()), &handle,
                                 m_host.Table()));
        return handle;
    }

    static DWORD SpoolerPrinterStatus(const OString& printerName)
    {
        const auto record =
            TestPrinters::OpenForAdministration(printerName).GetPrinter<PRINTER_INFO_2W>();
        return record ? record->Status : 0xFFFFFFFF;
    }

    // The printer takes the new state; the answer to the next request after it has been
    // published before the request after that is sent.
    static DWORD StatusAfter(sim::SimPrinter& printer, const OString& printerName, uint32_t state)
    {
        const size_t seen = printer.WithPrinter([&](sim::SimPrinterEngine& engine) {
            engine.SetState(state);
            return engine.StatusRequests();
        });
        EXPECT_TRUE(printer.WaitForStatusRequests(seen + 2, kWaitMs));
        return SpoolerPrinterStatus(printerName);
    }

    LoadedModule m_dll{testsupport::kModuleFileName};
    testsupport::PortExports m_calls{m_dll};
    sim::SimHostPort m_host;
};

TEST_F(StatusMonitorSystemTest, MonitoredPortShowsThePrintersStatusWithEitherTableVersion)
{
    for (const wchar_t* module : {L"version=2", L"version=1"})
    {
        SCOPED_TRACE(std::string(module, module + std::wcslen(module)));
        sim::SimPrinter printer;
        ASSERT_TRUE(printer);
        TcpPortSettings tcpPort{testsupport::UniqueName(L"IP_127.0.0.1_"),
                                TcpPortAddress{.portNumber = printer.Port()}};
        PackagedPrinter packaged(L"Status Monitored");
        Prepare(packaged, module);

        HANDLE port = OpenPort(packaged.Name(), tcpPort);
        ASSERT_NE(port, nullptr);
        EXPECT_NE(StatusAfter(printer, packaged.Name(), simlanguage::State::PaperOut), 0u);
        EXPECT_EQ(StatusAfter(printer, packaged.Name(), 0), 0u);
        EXPECT_TRUE(m_calls.close(port));
        EXPECT_TRUE(printer.Received().empty()); // the requests are no print data
    }
}

TEST_F(StatusMonitorSystemTest, StatusPortBesideThePrintPortIsAskedInEachPoll)
{
    // The status printer listens where the port's status port lies: one above its print port,
    // which must be free for the print port's listener.
    std::unique_ptr<sim::SimPrinter> printer;
    std::unique_ptr<DrainingListener> printPort;
    for (int i = 0; i < 10 && !printPort; ++i)
    {
        printer = std::make_unique<sim::SimPrinter>();
        ASSERT_TRUE(*printer);
        auto listener =
            std::make_unique<DrainingListener>(static_cast<uint16_t>(printer->Port() - 1));
        if (*listener)
            printPort = std::move(listener);
    }
    ASSERT_TRUE(printPort);
    TcpPortSettings tcpPort{
        testsupport::UniqueName(L"IP_127.0.0.1_"),
        TcpPortAddress{.portNumber = static_cast<uint16_t>(printer->Port() - 1)}};
    PackagedPrinter packaged(L"Status Beside");
    Prepare(packaged, L"version=2 caps0=0x2");

    HANDLE port = OpenPort(packaged.Name(), tcpPort);
    ASSERT_NE(port, nullptr);
    EXPECT_NE(StatusAfter(*printer, packaged.Name(), simlanguage::State::HeadOpen), 0u);
    EXPECT_EQ(StatusAfter(*printer, packaged.Name(), 0), 0u);
    EXPECT_TRUE(m_calls.close(port));
    // Every poll connects to the status port anew.
    EXPECT_GE(printer->Connections(), 4u);
}

TEST_F(StatusMonitorSystemTest, SeparateStatusConnectionIsAskedWhileAJobPrints)
{
    sim::SimPrinter printer;
    sim::SimPrinter statusPrinter;
    ASSERT_TRUE(printer && statusPrinter);
    TcpPortSettings tcpPort{testsupport::UniqueName(L"IP_127.0.0.1_"),
                            TcpPortAddress{.portNumber = printer.Port()}};
    PackagedPrinter packaged(L"Status Apart");
    const std::wstring module =
        L"version=2 caps0=0x8 statusport=" + std::to_wstring(statusPrinter.Port());
    Prepare(packaged, module.c_str());

    HANDLE port = OpenPort(packaged.Name(), tcpPort);
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(statusPrinter.WaitForStatusRequests(1, kWaitMs));

    const DWORD jobId = SimSpooler_AddJob(packaged.Name().GetWideText(), L"labels");
    ASSERT_NE(jobId, 0u);
    DOC_INFO_1W info{const_cast<wchar_t*>(L"labels"), nullptr, const_cast<wchar_t*>(L"RAW")};
    ASSERT_TRUE(m_calls.startDoc(port, const_cast<wchar_t*>(packaged.Name().GetWideText()), jobId,
                                 1, reinterpret_cast<BYTE*>(&info)));
    std::string label = "^XA label ^XZ";
    DWORD written = 0;
    ASSERT_TRUE(m_calls.write(port, reinterpret_cast<BYTE*>(label.data()),
                              static_cast<DWORD>(label.size()), &written));
    EXPECT_EQ(written, label.size());
    // The status connection is asked while the job's document is open.
    const size_t seen = statusPrinter.WithPrinter(
        [](sim::SimPrinterEngine& engine) { return engine.StatusRequests(); });
    EXPECT_TRUE(statusPrinter.WaitForStatusRequests(seen + 2, kWaitMs));
    EXPECT_TRUE(m_calls.endDoc(port));
    EXPECT_TRUE(m_calls.close(port));

    const std::vector<BYTE> received = printer.Received();
    EXPECT_EQ(std::string(received.begin(), received.end()), label);
    EXPECT_EQ(
        printer.WithPrinter([](sim::SimPrinterEngine& engine) { return engine.StatusRequests(); }),
        0u);
}

TEST_F(StatusMonitorSystemTest, CleaningReminderComesDueOnAPortThatOnlyCountsPages)
{
    sim::SimPrinter printer;
    ASSERT_TRUE(printer);
    TcpPortSettings tcpPort{testsupport::UniqueName(L"IP_127.0.0.1_"),
                            TcpPortAddress{.portNumber = printer.Port()}};
    PackagedPrinter packaged(L"Status Cleaning");
    // A status module that watches no kind of port: the reminders come from the port's own
    // page count, on a printer that is asked for nothing else.
    Prepare(packaged, L"caps1=0");
    packaged.AddModule(L"Tarnvik_V3_Status.dll");
    const OString& name = packaged.Name();
    SetDword(name, "Settings:Status/Status Monitoring Mode", 0);
    SetDword(name, "Settings:Cleaning/Usage Data Source", 2);
    SetDword(name, "Settings:Cleaning/Reminder Count", 100);
    const BYTE on = 1;
    ASSERT_GT(PrinterRegistry(name).SetValue(OString("Settings:Cleaning/Reminders Enabled"), &on, 1,
                                             REG_BINARY),
              0);
    testsupport::StoreOdometer(name, 250, 100, 1);

    HANDLE port = OpenPort(name, tcpPort);
    ASSERT_NE(port, nullptr);
    const auto ask = [&](const std::wstring& element) {
        std::wstring request = L"<zarp>" + element + L"</zarp>";
        std::string answer(256, '\0');
        DWORD returned = 0;
        EXPECT_TRUE(m_calls.getData(port, 0, request.data(), nullptr, 0, answer.data(),
                                    static_cast<DWORD>(answer.size()), &returned));
        answer.resize(std::min<size_t>(returned, answer.size()));
        return answer;
    };
    // The monitor's first turn loads the cleaning settings and publishes the reminder.
    const ULONGLONG deadline = ::GetTickCount64() + kWaitMs;
    while (ask(L"<cleaning action='get' name='status'/>") != "2" && ::GetTickCount64() < deadline)
        ::Sleep(10);
    EXPECT_EQ(ask(L"<cleaning action='get' name='status'/>"), "2");
    EXPECT_EQ(ask(L"<cleaning action='get' name='count since cleaned'/>"), "150");
    EXPECT_EQ(ask(L"<cleaning action='get' name='message'/>"), "Cleaning due");
    EXPECT_EQ(ask(L"<state action='get' name='Status Code'/>"), "10000001");
    EXPECT_TRUE(m_calls.close(port));
    EXPECT_EQ(
        printer.WithPrinter([](sim::SimPrinterEngine& engine) { return engine.StatusRequests(); }),
        0u);
}

} // namespace
