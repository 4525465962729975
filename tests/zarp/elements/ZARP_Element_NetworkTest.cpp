// "/network" in a request document of a port: the new port of the host web server stored on the
// printers of the V3 dispatcher driver and the restart that always follows, the names of the
// local printers, and the abort of the port's transfer.
#include "core/log/EventLogFixture.h"
#include "core/spooler/Printer.h"
#include "core/spooler/TestPrinters.h"
#include "portmon/PortContext.h"
#include "portmon/connection/Connection.h"
#include "zarp/web/ServerRestart.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using testsupport::TestDrivers;

namespace
{

std::atomic<int> g_restarts{0};

void WINAPI CountRestart()
{
    ++g_restarts;
}

class AbortCounter : public Connection
{
public:
    explicit AbortCounter(std::atomic<int>& aborts)
        : Connection(ConnectionType::Generic)
        , m_aborts(aborts)
    {
    }
    void Abort() override { ++m_aborts; }

private:
    std::atomic<int>& m_aborts;
};

class NetworkElement : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    NetworkElement()
    {
        g_restarts = 0;
        ServerRestart::SetRoutine(&CountRestart);
    }
    ~NetworkElement() override { ServerRestart::SetRoutine(nullptr); }

    std::string Request(const std::string& text)
    {
        ByteBuffer answer;
        m_port->HandleZARPRequest(text.c_str(), answer);
        return std::string(answer.begin(), answer.end());
    }

    static std::optional<DWORD> ServerPort(const OString& printer)
    {
        DWORD port = 0;
        if (!Printer::Open(printer).GetDataInto(L"ZARP Server Port", &port, sizeof port))
            return std::nullopt;
        return port;
    }

    // The module log's lines that name an invalid port, as the debugger gets them.
    std::vector<std::wstring> InvalidPortLines()
    {
        std::vector<std::wstring> lines = m_outlet.DebugLines();
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const std::wstring& line) {
                                       return line.find(L"Invalid TCP port") == std::wstring::npos;
                                   }),
                    lines.end());
        return lines;
    }

    testsupport::RecordingOutlet m_outlet;
    OEventLogBase::Override m_logOverride{m_outlet};
    testsupport::TestPrinters m_printers;
    OString m_dispatcher =
        m_printers.Add(L"Network Dispatcher", L"FILE:", TestDrivers::Dispatcher());
    OString m_plain = m_printers.Add(L"Network Plain", L"FILE:");
    std::shared_ptr<PortContext> m_port = std::make_shared<PortContext>(L"ZARPNETWORK:");
};

TEST_F(NetworkElement, RestartStoresAValidPortOnDispatcherPrintersAndAlwaysRestarts)
{
    struct Case
    {
        const char* request;
        std::optional<DWORD> stored; // what the dispatcher printer holds afterwards
        const wchar_t* logged;       // the number an invalid port is logged with
    };
    const Case cases[] = {
        {"<network action='restart' tcpPort='9100'/>", 9100, nullptr},
        {"<network action='restart' tcpPort='0'/>", 9100, L"0"},
        {"<network action='restart' tcpPort='65536'/>", 9100, L"65536"},
        {"<network action='restart' tcpPort='-1'/>", 9100, L"4294967295"},
        {"<network action='restart'/>", 9100, nullptr},
        {"<network action='RESTART' tcpPort='8080abc'/>", 8080, nullptr},
        {"<network action='restart' tcpPort=' 65535'/>", 65535, nullptr},
        {"<network action='restart' tcpPort='1'>kept</network>", 1, nullptr},
    };
    int restarts = 0;
    for (const auto& [request, stored, logged] : cases)
    {
        const size_t linesBefore = InvalidPortLines().size();
        const std::string answer = Request(request);
        const std::vector<std::wstring> lines = InvalidPortLines();
        if (logged == nullptr)
        {
            EXPECT_EQ(lines.size(), linesBefore) << request;
        }
        else
        {
            ASSERT_EQ(lines.size(), linesBefore + 1) << request;
            EXPECT_NE(lines.back().find(L"ZARP_Element_Network::Handle: Invalid TCP port number " +
                                        std::wstring(logged)),
                      std::wstring::npos)
                << lines.back();
        }
        EXPECT_EQ(answer, std::string(request).find("kept") != std::string::npos ? "kept" : "")
            << request;
        EXPECT_EQ(ServerPort(m_dispatcher), stored) << request;
        EXPECT_EQ(ServerPort(m_plain), std::nullopt) << request;
        EXPECT_EQ(g_restarts.load(), ++restarts) << request;
    }

    // Without a routine the restart does nothing; the port is still stored.
    ServerRestart::SetRoutine(nullptr);
    Request("<network action='restart' tcpPort='9200'/>");
    EXPECT_EQ(ServerPort(m_dispatcher), 9200u);
    EXPECT_EQ(g_restarts.load(), restarts);
    EXPECT_EQ(Request("<network action='start'/>"), "");
}

TEST_F(NetworkElement, EnumerateAppendsTheLocalPrintersNamesBehindTheContent)
{
    std::string names;
    for (const auto& printer : EnumeratePrinters<PRINTER_INFO_2W>(PRINTER_ENUM_LOCAL))
        names += std::string(OString(printer.pPrinterName).GetNarrowText()) + "\r\n";
    EXPECT_NE(names.find(std::string(m_dispatcher.GetNarrowText()) + "\r\n"), std::string::npos);
    EXPECT_NE(names.find(std::string(m_plain.GetNarrowText()) + "\r\n"), std::string::npos);

    EXPECT_EQ(Request("<network action='enumerate'/>"), names);
    EXPECT_EQ(Request("<network action='Enumerate'>first\r\n</network>"), "first\r\n" + names);
    EXPECT_EQ(Request("<network action='list'>kept</network>"), "kept");
}

TEST_F(NetworkElement, ShutdownAbortsTheConnectionOnceItIsMade)
{
    EXPECT_EQ(Request("<network action='shutdown'/>"), ""); // no connection yet
    std::atomic<int> aborts{0};
    m_port->UseConnection(std::make_unique<AbortCounter>(aborts));
    Request("<network action='SHUTDOWN'/>");
    EXPECT_EQ(aborts.load(), 1);
    EXPECT_EQ(g_restarts.load(), 0);
}

} // namespace
