#include "ConnectionPrinterFixture.h"
#include "LoopbackPrinter.h"
#include "portmon/connection/ConnectionSettings.h"
#include "portmon/connection/Connection_TCP.h"
#include "portmon/connection/PortKind.h"

#include <gmock/gmock.h>

#include <thread>
#include <vector>

namespace
{

using connectiontest::FakeConnectionOwner;
using connectiontest::LoopbackListener;
using connectiontest::ReceiveSome;
using connectiontest::ReceiveUntilClosed;
using connectiontest::TcpPortSettings;

class ConnectionTcpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_owner.SetPortName(m_port.PortName());
        m_port.Point(L"", L"127.0.0.1", m_printer.Port());
        m_connection.SetOwner(&m_owner);
    }

    LoopbackListener m_printer;
    TcpPortSettings m_port;
    FakeConnectionOwner m_owner;
    Connection_TCP m_connection;
};

TEST_F(ConnectionTcpTest, JobReachesThePrinterAndItsAnswerComesBack)
{
    ASSERT_TRUE(m_connection.StartDoc(1, 1, nullptr));
    UniqueSocket peer = m_printer.Accept();
    ASSERT_TRUE(peer);

    DWORD written = 0;
    ASSERT_TRUE(m_connection.Write(reinterpret_cast<const BYTE*>("~JOB"), 4, &written));
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(ReceiveSome(peer.get(), 4), "~JOB");
    EXPECT_EQ(::send(peer.get(), "OK", 2, 0), 2);
    BYTE answer[16] = {};
    DWORD read = 0;
    ASSERT_TRUE(m_connection.Read(answer, sizeof(answer), &read));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(answer), read), "OK");

    // Without a delayed close the end of the document ends the socket: the printer sees its
    // side shut, says its last words and closes.
    std::thread printer([&] {
        ReceiveUntilClosed(peer.get());
        ::send(peer.get(), "BYE", 3, 0);
        peer.reset();
    });
    EXPECT_TRUE(m_connection.EndDoc());
    printer.join();
    EXPECT_FALSE(m_connection.IsConnected());
    EXPECT_EQ(m_connection.Query(ConnectionQuery::TcpDisconnect, nullptr, nullptr, 0), 1u);
}

TEST_F(ConnectionTcpTest, RefusedConnectionIsTriedThreeTimes)
{
    m_printer.Stop();
    std::vector<DWORD> sleeps;
    struct CountingSleeps : connectiontest::ManualTicks
    {
        explicit CountingSleeps(std::vector<DWORD>& sleeps)
            : m_sleeps(sleeps)
        {
        }
        void Sleep(DWORD ms) override { m_sleeps.push_back(ms); }
        std::vector<DWORD>& m_sleeps;
    } clock(sleeps);
    const Clock::Override useClock(clock);

    EXPECT_FALSE(m_connection.Open());
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(WSAECONNREFUSED));
    EXPECT_THAT(sleeps, ::testing::ElementsAre(100u, 100u));
    BYTE data[1] = {};
    DWORD count = 0;
    EXPECT_FALSE(m_connection.Write(data, 1, &count));
}

TEST_F(ConnectionTcpTest, UnusableAddressFailsWithoutTouchingTheLastError)
{
    struct Case
    {
        const wchar_t* host;
        const wchar_t* address;
        bool portZero;
    };
    const std::wstring longName(300, L'h');
    const Case cases[] = {
        {L"", L"", false},                   // nothing to resolve
        {L"", L"127.0.0.1", true},           // port 0
        {L"bad name^", L"127.0.0.1", false}, // the host name wins and does not resolve
        {longName.c_str(), L"", false},      // too long to read, and no address
    };
    for (const Case& c : cases)
    {
        m_port.Point(c.host, c.address, c.portZero ? 0 : m_printer.Port());
        Connection_TCP connection;
        connection.SetOwner(&m_owner);
        ::SetLastError(12345);
        EXPECT_FALSE(connection.Open());
        EXPECT_EQ(::GetLastError(), 12345u);
    }
    // A host name of 300 characters counts as empty, so the address text is used.
    m_port.Point(longName.c_str(), L"127.0.0.1", m_printer.Port());
    EXPECT_TRUE(m_connection.Open());
    EXPECT_TRUE(m_printer.Accept());
}

// A name server that is away for the first look-up.
std::atomic<int> g_lookUps{0};
bool LookUpAfterAnOutage(const OString&, in_addr& address)
{
    if (g_lookUps++ == 0)
        return false;
    address.s_addr = ::htonl(INADDR_LOOPBACK);
    return true;
}

TEST_F(ConnectionTcpTest, NameThatFailedToResolveIsLookedUpAgainAtTheNextConnect)
{
    const HostLookupOverride nameServer(&LookUpAfterAnOutage);
    g_lookUps = 0;
    m_port.Point(L"printer.example", L"", m_printer.Port());
    EXPECT_FALSE(m_connection.Open());
    EXPECT_TRUE(m_connection.Open());
    EXPECT_TRUE(m_printer.Accept());
    // Once resolved, unchanged settings need no look-up.
    EXPECT_TRUE(m_connection.Open());
    EXPECT_EQ(g_lookUps.load(), 2);
}

TEST_F(ConnectionTcpTest, PortThatNeverResolvedLeavesTheSocketsLayerToOthers)
{
    connectiontest::WinsockUser ours;
    const UniqueSocket socket(::socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_TRUE(socket);
    m_port.Point(L"", L"", 0);
    for (int i = 0; i < 3; ++i)
    {
        Connection_TCP connection;
        connection.SetOwner(&m_owner);
        connection.RefreshAddress(TcpOpenMode::Print);
        EXPECT_FALSE(connection.Open());
    }
    // One that did start it ends only its own start.
    {
        m_port.Point(L"", L"127.0.0.1", m_printer.Port());
        Connection_TCP connection;
        connection.SetOwner(&m_owner);
        EXPECT_TRUE(connection.Open());
        connection.Abort();
    }
    m_printer.Stop();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0)
        << ::WSAGetLastError();
}

TEST_F(ConnectionTcpTest, AbortEndsTheSocketForGood)
{
    ASSERT_TRUE(m_connection.Open());
    UniqueSocket peer = m_printer.Accept();
    m_connection.Abort();
    EXPECT_NE(ReceiveUntilClosed(peer.get()), "<never>");
    BYTE data[1] = {};
    DWORD count = 0;
    EXPECT_FALSE(m_connection.Open());
    EXPECT_FALSE(m_connection.StartDoc(1, 1, nullptr));
    EXPECT_FALSE(m_connection.Write(data, 1, &count));
    EXPECT_FALSE(m_connection.Read(data, 1, &count));
    EXPECT_FALSE(m_printer.HasPending());
    EXPECT_TRUE(m_connection.CloseNow());
}

TEST_F(ConnectionTcpTest, ConnectedPrinterIsReachableAndAnUnconnectedOneIsPinged)
{
    EXPECT_EQ(m_connection.GetStatus(ConnectionStatus::NoStatus), 0u);
    ASSERT_TRUE(m_connection.Open());
    EXPECT_EQ(m_connection.GetStatus(ConnectionStatus::Offline), 0u);
    m_connection.Abort();
    // Loopback answers an echo.
    EXPECT_EQ(m_connection.GetStatus(ConnectionStatus::Offline), 0u);
}

TEST_F(ConnectionTcpTest, WriteThatCannotSendAsksWhetherTheJobIsCancelled)
{
    m_owner.sendWaitUs = 1000;
    connectiontest::FastTicks clock; // the printer does not close its side either
    const Clock::Override useClock(clock);
    ASSERT_TRUE(m_connection.Open());
    UniqueSocket peer = m_printer.Accept(); // and never reads
    std::vector<BYTE> block(1 << 20, 'x');
    m_owner.cancelled = true;
    DWORD written = 0;
    int blocks = 0;
    while (m_connection.Write(block.data(), static_cast<DWORD>(block.size()), &written) &&
           ++blocks < 256)
    {
    }
    EXPECT_LT(blocks, 256);
    EXPECT_GT(m_owner.cancelChecks.load(), 0);
    EXPECT_FALSE(m_connection.IsConnected());
}

TEST_F(ConnectionTcpTest, GracefulEndGivesUpAfterLongSilence)
{
    ASSERT_TRUE(m_connection.Open());
    UniqueSocket peer = m_printer.Accept(); // never closes
    connectiontest::FastTicks clock;
    const Clock::Override useClock(clock);
    EXPECT_FALSE(m_connection.CloseNow());
    EXPECT_FALSE(m_connection.IsConnected());
}

TEST_F(ConnectionTcpTest, StatusModeConnectsToTheStatusPort)
{
    LoopbackListener status;
    const DWORD statusPort = status.Port();
    struct Case
    {
        const char* what;
        uint32_t capabilities;
        DWORD printPort;
        DWORD defaultStatusPort;
        bool moduleEntry;
    };
    const Case cases[] = {
        {"print port + 1", 0x2, statusPort - 1, 0, false},
        {"print port + 2", 0x4, statusPort - 2, 0, false},
        {"9102 gives way to the printer's default", 0x4, 9100, statusPort, false},
        {"the status module's own entry", 0x0, statusPort - 5, 0, true},
    };
    for (const Case& c : cases)
    {
        m_owner.capabilities = c.capabilities;
        m_owner.defaultStatusPort = c.defaultStatusPort;
        m_owner.hasModuleStatusPort = c.moduleEntry;
        m_owner.moduleStatusPortOffset = 5;
        m_port.Point(L"", L"127.0.0.1", c.printPort);
        Connection_TCP connection;
        connection.SetOwner(&m_owner);
        connection.RefreshAddress(TcpOpenMode::Status);
        EXPECT_TRUE(connection.OpenForStatus()) << c.what;
        EXPECT_TRUE(status.Accept()) << c.what;
        connection.Abort();
    }

    // A main connection last open for print data takes a new socket to the status port, and
    // back.
    m_owner.capabilities = 0;
    m_owner.hasModuleStatusPort = true;
    m_owner.moduleStatusPortOffset = statusPort - m_printer.Port();
    m_port.Point(L"", L"127.0.0.1", m_printer.Port());
    ASSERT_TRUE(m_connection.Open());
    EXPECT_TRUE(m_printer.Accept());
    EXPECT_TRUE(m_connection.OpenForStatus());
    EXPECT_TRUE(status.Accept());
    EXPECT_TRUE(m_connection.Reopen());
    EXPECT_TRUE(status.Accept());
    EXPECT_TRUE(m_connection.Open());
    EXPECT_TRUE(m_printer.Accept());
    m_connection.Abort();
}

// The delayed close reads its period from the printer's settings.
class ConnectionTcpDelayedCloseTest : public connectiontest::ConnectionPrinterTest
{
protected:
    void SetUp() override
    {
        ConnectionPrinterTest::SetUp();
        m_owner.SetPortName(m_port.PortName());
        m_port.Point(L"", L"127.0.0.1", m_printer.Port());
        m_connection.SetOwner(&m_owner);
    }

    LoopbackListener m_printer;
    TcpPortSettings m_port;
    Connection_TCP m_connection;
};

TEST_F(ConnectionTcpDelayedCloseTest, NextJobReusesTheLingeringSocket)
{
    SetDword(ConnectionSetting::TcpDelayedClosePeriod, 600000);
    ASSERT_TRUE(m_connection.StartDoc(1, 1, nullptr));
    UniqueSocket peer = m_printer.Accept();
    DWORD written = 0;
    ASSERT_TRUE(m_connection.Write(reinterpret_cast<const BYTE*>("one"), 3, &written));
    m_connection.SetDelayedClose(true);
    ASSERT_TRUE(m_connection.EndDoc());
    EXPECT_TRUE(m_connection.IsConnected());

    ASSERT_TRUE(m_connection.StartDoc(2, 1, nullptr));
    ASSERT_TRUE(m_connection.Write(reinterpret_cast<const BYTE*>("two"), 3, &written));
    EXPECT_FALSE(m_printer.HasPending());
    std::thread printer([&] {
        EXPECT_EQ(ReceiveUntilClosed(peer.get()), "onetwo");
        peer.reset();
    });
    m_connection.SetDelayedClose(false);
    EXPECT_TRUE(m_connection.EndDoc());
    printer.join();
}

TEST_F(ConnectionTcpDelayedCloseTest, SocketEndsWhenThePeriodRunsOutOrIsZero)
{
    for (const DWORD period : {DWORD{0}, DWORD{200}})
    {
        SetDword(ConnectionSetting::TcpDelayedClosePeriod, period);
        Connection_TCP connection;
        connection.SetOwner(&m_owner);
        ASSERT_TRUE(connection.StartDoc(1, 1, nullptr));
        UniqueSocket peer = m_printer.Accept();
        std::thread printer([&] {
            EXPECT_EQ(ReceiveUntilClosed(peer.get()), "") << period;
            peer.reset();
        });
        connection.SetDelayedClose(true);
        EXPECT_TRUE(connection.EndDoc());
        printer.join();
        // The next document connects anew.
        ASSERT_TRUE(connection.StartDoc(2, 1, nullptr));
        EXPECT_TRUE(m_printer.Accept());
        connection.Abort();
    }
}

} // namespace
