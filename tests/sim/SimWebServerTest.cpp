// The stand-in web server hands each request over whole, however the client cuts it, answers on
// the connection and keeps or closes it as the response says, and listens again when its
// restart routine runs. The web-server calls behind it are fakes that answer as each request's
// path asks.
#include "core/spooler/TestPrinters.h"

#include "SimWebServer.h"

#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace
{

using sim::SimWebServer;
using sim::WebExports;
using testsupport::TestDrivers;
using testsupport::TestPrinters;

// Each request is answered by its path: "/close" asks for the connection's close, "/unbounded"
// has no length (its body ends with the connection), "/none" is no answer at all, and any other
// path gets a body of the request's byte count.
struct FakeWeb
{
    static inline std::mutex lock;
    static inline std::vector<std::string> requests;
    static inline std::map<uint64_t, std::string> responses;
    static inline uint64_t nextResponse = 0x100;
    static inline int released = 0;
    static inline ZarpServerRestartRoutine restart = nullptr;

    static void Reset()
    {
        const std::lock_guard<std::mutex> hold(lock);
        requests.clear();
        responses.clear();
        released = 0;
    }

    static std::vector<std::string> Requests()
    {
        const std::lock_guard<std::mutex> hold(lock);
        return requests;
    }

    static WebExports Exports()
    {
        WebExports exports;
        exports.getInterfaceVersions = &Versions;
        exports.initialize = &Initialize;
        exports.handleRequest = &Handle;
        exports.getResponseLength = &Length;
        exports.getResponse = &Get;
        exports.releaseResponse = &Release;
        exports.setRestartRoutine = &SetRestart;
        return exports;
    }

    // The request's Connection header, which the DLL's responses repeat.
    static std::string ConnectionOf(const std::string& request)
    {
        const size_t at = request.find("\r\nConnection: ");
        if (at == std::string::npos)
            return {};
        const size_t start = at + 14;
        return request.substr(start, request.find("\r\n", start) - start);
    }

    static void WINAPI Versions(uint32_t* versions, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
            versions[i] = i == 0 ? 1 : 0;
    }
    static uint64_t WINAPI Initialize() { return 0x51; }

    static uint64_t WINAPI Handle(uint64_t server, const char* request, uint32_t length,
                                  const wchar_t* client, void* host, BOOL* persist)
    {
        if (server != 0x51 || client == nullptr || host == nullptr || persist == nullptr)
            return 0;
        const std::string text(request, length);
        const std::lock_guard<std::mutex> hold(lock);
        requests.push_back(text);
        std::string response;
        if (text.find(" /none ") != std::string::npos)
            return 0;
        if (text.find(" /close ") != std::string::npos)
            response = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok";
        else if (text.find(" /unbounded ") != std::string::npos)
            response = "HTTP/1.1 400 Bad Request\r\nConnection: \r\n\r\n";
        else
        {
            const std::string body = std::to_string(length);
            response = "HTTP/1.1 200 OK\r\nConnection: " + ConnectionOf(text) +
                       "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        }
        responses[++nextResponse] = response;
        return nextResponse;
    }

    static uint32_t WINAPI Length(uint64_t, uint64_t response)
    {
        const std::lock_guard<std::mutex> hold(lock);
        return static_cast<uint32_t>(responses[response].size());
    }

    static BOOL WINAPI Get(uint64_t, uint64_t response, void* buffer, uint32_t size)
    {
        const std::lock_guard<std::mutex> hold(lock);
        const std::string& bytes = responses[response];
        if (size < bytes.size())
            return FALSE;
        std::memcpy(buffer, bytes.data(), bytes.size());
        return TRUE;
    }

    static BOOL WINAPI Release(uint64_t, uint64_t response)
    {
        const std::lock_guard<std::mutex> hold(lock);
        released += responses.erase(response) > 0 ? 1 : 0;
        return TRUE;
    }

    static void WINAPI SetRestart(ZarpServerRestartRoutine routine) { restart = routine; }
};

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
            ::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { ::closesocket(m_socket); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool Connected() const { return m_connected; }
    SOCKET Socket() const { return m_socket; }

    // False once the server has closed its side.
    bool Send(const std::string& bytes) const
    {
        return ::send(m_socket, bytes.data(), static_cast<int>(bytes.size()), 0) ==
               static_cast<int>(bytes.size());
    }

    // The next response whole, by its length; none when the server closed first.
    std::optional<std::string> Response()
    {
        size_t headEnd = 0;
        while ((headEnd = m_pending.find("\r\n\r\n")) == std::string::npos)
        {
            if (!Receive())
                return std::nullopt;
        }
        headEnd += 4;
        const size_t lengthAt = m_pending.find("Content-Length: ");
        const size_t length = lengthAt < headEnd ? std::stoul(m_pending.substr(lengthAt + 16)) : 0;
        while (m_pending.size() < headEnd + length)
        {
            if (!Receive())
                return std::nullopt;
        }
        std::string response = m_pending.substr(0, headEnd + length);
        m_pending.erase(0, response.size());
        return response;
    }

    // Bytes that arrived so far and belong to no whole response.
    const std::string& Pending() const { return m_pending; }

private:
    bool Receive()
    {
        char bytes[4096];
        const int received = ::recv(m_socket, bytes, sizeof bytes, 0);
        if (received <= 0)
            return false;
        m_pending.append(bytes, static_cast<size_t>(received));
        return true;
    }

    SOCKET m_socket;
    bool m_connected = false;
    std::string m_pending;
};

std::string BodyOf(const std::optional<std::string>& response)
{
    return response ? response->substr(response->find("\r\n\r\n") + 4) : "(none)";
}

class SimWebServerTest : public ::testing::Test
{
protected:
    SimWebServerTest() { FakeWeb::Reset(); }

    SimWebServer m_server{FakeWeb::Exports()};
};

} // namespace

TEST_F(SimWebServerTest, RequestsCutAnywhereArriveWholeAndInOrder)
{
    ASSERT_TRUE(m_server);
    Client client(m_server.Port());
    ASSERT_TRUE(client.Connected());
    const std::string post = "POST /zarp HTTP/1.1\r\nHost: x\r\ncontent-length: 12\r\n\r\n"
                             "zarp=%3Cx%3E";
    const std::string get = "GET /tickcount HTTP/1.1\nHost: x\n\n";
    // The head breaks off before its blank line, the body before its end; then a second request
    // follows in the same piece as the first one's last bytes.
    client.Send(post.substr(0, 20));
    client.Send(post.substr(20, post.size() - 25));
    client.Send(post.substr(post.size() - 5) + get);

    EXPECT_EQ(BodyOf(client.Response()), std::to_string(post.size()));
    EXPECT_EQ(BodyOf(client.Response()), std::to_string(get.size()));
    const std::vector<std::string> requests = FakeWeb::Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], post);
    EXPECT_EQ(requests[1], get);
}

TEST_F(SimWebServerTest, EveryBlankLineThatTheDllReadsEndsTheHead)
{
    // A bare LF and CR LF on either side of the blank line, as the DLL's parser takes them.
    const std::string requests[] = {
        "GET /a HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /a HTTP/1.1\nHost: x\n\n",
        "GET /a HTTP/1.1\r\nHost: x\r\n\n",
        "GET /a HTTP/1.1\r\nHost: x\n\r\n",
    };
    for (const std::string& request : requests)
    {
        Client client(m_server.Port());
        ASSERT_TRUE(client.Send(request));
        // Said before the answer is awaited: a head that the server did not see end is closed
        // unanswered, not waited for.
        ::shutdown(client.Socket(), SD_SEND);
        EXPECT_EQ(BodyOf(client.Response()), std::to_string(request.size())) << request;
    }
}

TEST_F(SimWebServerTest, ConnectionStaysOnlyWhileTheResponsesSayWhereTheyEnd)
{
    struct Case
    {
        const char* request;
        bool kept;
    };
    const Case cases[] = {
        {"GET /a HTTP/1.1\r\n\r\n", true},
        {"GET /a HTTP/1.0\r\n\r\n", false},
        {"GET /a HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", true},
        {"GET /close HTTP/1.1\r\n\r\n", false},
        // Without a length, only the close can end the body.
        {"GET /unbounded HTTP/1.1\r\n\r\n", false},
        // No answer at all: the client learns it from the close.
        {"GET /none HTTP/1.1\r\n\r\n", false},
    };
    for (const auto& [request, kept] : cases)
    {
        Client client(m_server.Port());
        ASSERT_TRUE(client.Send(request));
        const bool answered = std::string(request).find("/none") == std::string::npos;
        EXPECT_EQ(client.Response().has_value(), answered) << request;
        // A second request gets an answer only on a connection that was kept.
        client.Send("GET /b HTTP/1.1\r\n\r\n");
        EXPECT_EQ(client.Response().has_value(), kept) << request;
    }
    const std::lock_guard<std::mutex> hold(FakeWeb::lock);
    EXPECT_TRUE(FakeWeb::responses.empty()); // every response made was released
}

TEST_F(SimWebServerTest, ClientThatWaitsBeforeItsBodyIsAskedToGoOn)
{
    Client client(m_server.Port());
    const std::string head =
        "POST /form HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n";
    ASSERT_TRUE(client.Send(head));
    const std::optional<std::string> interim = client.Response();
    ASSERT_TRUE(interim);
    EXPECT_EQ(*interim, "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_TRUE(client.Send("a=b"));
    EXPECT_EQ(BodyOf(client.Response()), std::to_string(head.size() + 3));
}

TEST_F(SimWebServerTest, RequestsBeyondTheLimitsOrWithAnUnreadableLengthAreNotHandedOver)
{
    const std::string hugeHead =
        "GET / HTTP/1.1\r\nX: " + std::string(SimWebServer::kMaxHeadBytes, 'x') + "\r\n\r\n";
    const std::string requests[] = {
        hugeHead,
        "POST / HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc",
    };
    for (const std::string& request : requests)
    {
        Client client(m_server.Port());
        client.Send(request);
        EXPECT_EQ(client.Response(), std::nullopt) << request.substr(0, 60);
    }
    EXPECT_TRUE(FakeWeb::Requests().empty());
}

TEST_F(SimWebServerTest, StopEndsTheWaitForAClientThatSaysNoMore)
{
    auto server = std::make_unique<SimWebServer>(FakeWeb::Exports());
    Client client(server->Port());
    ASSERT_TRUE(client.Send("POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc"));
    server.reset();
    EXPECT_EQ(client.Response(), std::nullopt);
    EXPECT_TRUE(FakeWeb::Requests().empty());
}

class SimWebServerRestartTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    SimWebServerRestartTest() { FakeWeb::Reset(); }

    // A port that nothing listens on right now.
    static uint16_t FreePort()
    {
        const SOCKET probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof address;
        EXPECT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
        ::closesocket(probe);
        return ntohs(address.sin_port);
    }

    TestPrinters m_printers;
};

TEST_F(SimWebServerRestartTest, RestartListensOnThePortThatThePrinterNamesAndKeepsConnections)
{
    const OString printer = m_printers.Add(L"Web Server Printer", L"WEB:");
    SimWebServer server(FakeWeb::Exports(), 0, printer.GetWideText());
    ASSERT_TRUE(server);
    ASSERT_NE(FakeWeb::restart, nullptr);
    const uint16_t first = server.Port();
    Client kept(first);
    ASSERT_TRUE(kept.Send("GET /a HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(kept.Response());

    // Without the printer data it listens on its port again.
    FakeWeb::restart();
    EXPECT_EQ(server.Restarts(), 1u);
    EXPECT_EQ(server.Port(), first);
    EXPECT_TRUE(Client(first).Connected());

    const DWORD moved = FreePort();
    const Printer handle = TestPrinters::OpenForAdministration(printer);
    ASSERT_EQ(::SetPrinterDataW(handle.Handle(), const_cast<wchar_t*>(L"ZARP Server Port"),
                                REG_DWORD, reinterpret_cast<BYTE*>(const_cast<DWORD*>(&moved)),
                                sizeof moved),
              static_cast<DWORD>(ERROR_SUCCESS));
    FakeWeb::restart();
    EXPECT_EQ(server.Restarts(), 2u);
    EXPECT_EQ(server.Port(), moved);
    EXPECT_TRUE(Client(static_cast<uint16_t>(moved)).Connected());
    EXPECT_FALSE(Client(first).Connected());
    // A connection made before the restarts is still served.
    ASSERT_TRUE(kept.Send("GET /b HTTP/1.1\r\n\r\n"));
    EXPECT_TRUE(kept.Response());
}
