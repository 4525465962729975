// The printer on loopback takes every byte once and in order, also across a stall that fills the
// sender's socket, serves connections one at a time, refuses while it does not listen, and
// answers with bytes of its own.
#include "SimPrinter.h"

#include <gmock/gmock.h>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

using sim::SimPrinter;

constexpr DWORD kWaitMs = 10000; // only a failing test waits this long

// Blocking TCP client on loopback. A failed connect does not throw; the test reads it from
// Connected and Error, so refusal can be an expected result.
class Client
{
public:
    explicit Client(uint16_t port)
        : m_socket(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected =
            ::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        // Read at once, since a later Winsock call may replace the thread's last error.
        m_error = m_connected ? 0 : ::WSAGetLastError();
    }
    ~Client() { ::closesocket(m_socket); }
    // A copy would close the same socket a second time.
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool Connected() const { return m_connected; }
    int Error() const { return m_error; }
    SOCKET Socket() const { return m_socket; }

    // send may take only part of the bytes, so the loop goes on from the offset reached. A failed
    // assertion leaves this method only; the calling test runs on and fails at its end.
    void SendAll(const std::vector<BYTE>& bytes) const
    {
        for (size_t offset = 0; offset < bytes.size();)
        {
            const int sent = ::send(m_socket, reinterpret_cast<const char*>(bytes.data() + offset),
                                    static_cast<int>(bytes.size() - offset), 0);
            ASSERT_GT(sent, 0) << ::WSAGetLastError();
            offset += static_cast<size_t>(sent);
        }
    }

    // Sends without blocking until the socket takes no more; the bytes it took.
    size_t SendUntilFull(BYTE fill) const
    {
        u_long nonBlocking = 1;
        ::ioctlsocket(m_socket, FIONBIO, &nonBlocking);
        const std::vector<char> chunk(4096, static_cast<char>(fill));
        size_t total = 0;
        for (int sent = 0;
             (sent = ::send(m_socket, chunk.data(), static_cast<int>(chunk.size()), 0)) > 0;)
            total += static_cast<size_t>(sent);
        // Tells a full socket from a broken connection, which would end the loop as well.
        EXPECT_EQ(::WSAGetLastError(), WSAEWOULDBLOCK);
        // Back to blocking, so that a later SendAll waits for room instead of failing.
        nonBlocking = 0;
        ::ioctlsocket(m_socket, FIONBIO, &nonBlocking);
        return total;
    }

    // Collects until at least count bytes are there or the connection ends. It may return more
    // than count, as each recv takes up to 256 bytes, and a short or empty text means that the
    // peer closed or recv failed.
    std::string Receive(size_t count) const
    {
        std::string text;
        char buffer[256];
        while (text.size() < count)
        {
            const int got = ::recv(m_socket, buffer, sizeof(buffer), 0);
            if (got <= 0)
                break;
            text.append(buffer, static_cast<size_t>(got));
        }
        return text;
    }

private:
    SOCKET m_socket;
    bool m_connected = false;
    int m_error = 0;
};

// The printer is a member, so it is built before SetUp and destroyed after TearDown. The Winsock
// startup here therefore covers the test body and its clients, not the printer's construction or
// destruction. Winsock counts startups, so the cleanup takes back just this one.
class SimPrinterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WSADATA data{};
        ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
        ASSERT_TRUE(m_printer);
    }
    void TearDown() override { ::WSACleanup(); }

    SimPrinter m_printer;
};

TEST_F(SimPrinterTest, BytesOfEachConnectionArriveOnceAndInOrder)
{
    const std::vector<BYTE> first = {'^', 'X', 'A', '^', 'X', 'Z'};
    const std::vector<BYTE> second = {'~', 'H', 'S'};
    {
        Client client(m_printer.Port());
        ASSERT_TRUE(client.Connected());
        client.SendAll(first);
        ASSERT_TRUE(m_printer.WaitForBytes(first.size(), kWaitMs));
    }
    // The first connection has to be over before the second begins, because connections are served
    // one at a time and the order of the two lists is checked.
    ASSERT_TRUE(m_printer.WaitForSenderClose(1, kWaitMs));
    Client again(m_printer.Port());
    again.SendAll(second);
    // The count runs over both connections: 6 bytes and then 3 make 9.
    ASSERT_TRUE(m_printer.WaitForBytes(first.size() + second.size(), kWaitMs));
    EXPECT_THAT(m_printer.ReceivedPerConnection(), ::testing::ElementsAre(first, second));
}

TEST_F(SimPrinterTest, StallFillsTheSendersSocketAndResumeTakesEverything)
{
    // Stalled before the client connects, so no byte can be read ahead of the check that nothing
    // was received.
    m_printer.Stall();
    Client client(m_printer.Port());
    ASSERT_TRUE(m_printer.WaitForConnections(1, kWaitMs));
    // How much fits depends on the system's socket buffers, so the test works with the measured
    // number, not a fixed one.
    const size_t taken = client.SendUntilFull('a');
    EXPECT_GT(taken, 0U);
    EXPECT_TRUE(m_printer.Received().empty());

    // Must come before the next send: the socket is full and blocking again, and that send would
    // wait for a reader.
    m_printer.Resume();
    client.SendAll({'b'});
    ASSERT_TRUE(m_printer.WaitForBytes(taken + 1, kWaitMs));
    std::vector<BYTE> expected(taken, 'a');
    expected.push_back('b');
    EXPECT_EQ(m_printer.Received(), expected);
}

TEST_F(SimPrinterTest, RefusesWhileNotListeningAndAnswersAndClosesOnItsOwn)
{
    m_printer.Refuse();
    {
        Client refused(m_printer.Port());
        EXPECT_FALSE(refused.Connected());
        // The exact code tells a refusal from a connect that failed for another reason.
        EXPECT_EQ(refused.Error(), WSAECONNREFUSED);
    }
    ASSERT_TRUE(m_printer.Listen());
    Client client(m_printer.Port());
    ASSERT_TRUE(client.Connected());
    m_printer.Send({'O', 'K'});
    EXPECT_EQ(client.Receive(2), "OK");
    m_printer.CloseConnection();
    // recv returns 0 after the close, so Receive gives up with an empty text.
    EXPECT_EQ(client.Receive(1), ""); // the printer's side is closed
    // The client's socket is still open here, so a close by the printer must not count as one by
    // the sender.
    EXPECT_EQ(m_printer.ClosedBySender(), 0U);
}

TEST_F(SimPrinterTest, AnswersStatusRequestsAndQueriesAndKeepsThemOutOfThePrintData)
{
    // Set before the client connects, so the answers cannot be made from the earlier state.
    m_printer.WithPrinter([](sim::SimPrinterEngine& printer) {
        printer.SetState(simlanguage::State::HeadOpen);
        printer.SetQueryAnswer("NAME", "label printer");
    });
    Client client(m_printer.Port());
    ASSERT_TRUE(client.Connected());
    std::vector<BYTE> stream = {'^', 'X'};
    stream.insert(stream.end(), std::begin(simlanguage::StatusRequest),
                  std::end(simlanguage::StatusRequest));
    const std::string query = "\x1B?QNAME\r";
    stream.insert(stream.end(), query.begin(), query.end());
    stream.push_back('Z');
    client.SendAll(stream);

    // 14 is the 13 characters of "label printer" and the closing \x03.
    const std::string answers = client.Receive(sizeof(simlanguage::StatusRecord) + 14);
    ASSERT_EQ(answers.size(), sizeof(simlanguage::StatusRecord) + 14);
    simlanguage::StatusRecord record;
    std::memcpy(&record, answers.data(), sizeof(record));
    EXPECT_EQ(record.state, simlanguage::State::HeadOpen);
    EXPECT_EQ(answers.substr(sizeof(record)), "label printer\x03");
    // The Z follows the query in the stream, so waiting for three bytes of print data shows that
    // reading went on past both commands.
    ASSERT_TRUE(m_printer.WaitForBytes(3, kWaitMs));
    EXPECT_EQ(m_printer.Received(), (std::vector<BYTE>{'^', 'X', 'Z'}));
    EXPECT_TRUE(m_printer.WaitForStatusRequests(1, kWaitMs));
}

} // namespace
