#include "SimWebServer.h"

#include "core/strings/OString.h"
#include "core/sync/OSynchronizer.h"

#include <winspool.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace sim
{
namespace
{

// Resets the socket's event for the next wait. Under Wine a reset of the event alone left the
// next connection to a listener unnoticed now and then; WSAEnumNetworkEvents re-arms the
// socket's events as well.
void ClearNetworkEvents(SOCKET socket, WSAEVENT event)
{
    WSANETWORKEVENTS happened{};
    if (socket == INVALID_SOCKET || ::WSAEnumNetworkEvents(socket, event, &happened) != 0)
        ::WSAResetEvent(event);
}

} // namespace

// A connection's socket, non-blocking behind an event of its own, so that the server's stop
// ends every wait for the client at once.
class EventSocket
{
public:
    EventSocket(SOCKET socket, HANDLE stop)
        : m_socket(socket)
        , m_stop(stop)
        , m_event(::WSACreateEvent())
    {
        ::WSAEventSelect(m_socket, m_event, FD_READ | FD_WRITE | FD_CLOSE);
    }
    ~EventSocket() { ::WSACloseEvent(m_event); }
    EventSocket(const EventSocket&) = delete;
    EventSocket& operator=(const EventSocket&) = delete;

    // Bytes received, 0 once the client has closed or the server stops.
    int Receive(char* bytes, int size)
    {
        for (;;)
        {
            ClearNetworkEvents(m_socket, m_event);
            const int received = ::recv(m_socket, bytes, size, 0);
            if (received >= 0)
                return received;
            if (::WSAGetLastError() != WSAEWOULDBLOCK || !WaitForClient())
                return 0;
        }
    }

    bool SendAll(const char* bytes, size_t count)
    {
        while (count > 0)
        {
            ClearNetworkEvents(m_socket, m_event);
            const int sent =
                ::send(m_socket, bytes, static_cast<int>(std::min<size_t>(count, 0x10000)), 0);
            if (sent > 0)
            {
                bytes += sent;
                count -= static_cast<size_t>(sent);
                continue;
            }
            if (sent == 0 || ::WSAGetLastError() != WSAEWOULDBLOCK || !WaitForClient())
                return false;
        }
        return true;
    }

private:
    // False when the server stops first.
    bool WaitForClient()
    {
        const HANDLE events[] = {m_stop, m_event};
        return ::WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1;
    }

    SOCKET m_socket;
    HANDLE m_stop;
    WSAEVENT m_event;
};

namespace
{

using Lock = OScopedLock<OCriticalSection>;

constexpr uint32_t kInterfaceVersion = 1;
// Even re-armed, a listener's event under Wine stays unset now and then for a connection that
// came (seen under load: the client waiting for its answer, the connection never accepted). So
// the accepting thread looks at the listener also when its event has not come for this long.
constexpr DWORD kListenerRecheckMs = 100;
constexpr size_t kReadBytes = 16384;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

std::atomic<SimWebServer*> g_restartTarget{nullptr};

template <typename Function>
Function ExportOf(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

void CloseSocket(SOCKET& socket)
{
    if (socket != INVALID_SOCKET)
        ::closesocket(socket);
    socket = INVALID_SOCKET;
}

std::string_view Trimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") + 1 - first);
}

// The head of a request or response: its first line and its header lines, up to the blank
// line. Lines end in CR LF or a bare LF, as the DLL's own parser reads them.
class MessageHead
{
public:
    explicit MessageHead(std::string_view head)
    {
        size_t start = 0;
        while (start < head.size())
        {
            size_t end = head.find('\n', start);
            if (end == std::string_view::npos)
                end = head.size();
            std::string_view line = head.substr(start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (line.empty())
                break;
            m_lines.push_back(line);
            start = end + 1;
        }
    }

    std::string_view FirstLine() const { return m_lines.empty() ? "" : m_lines.front(); }

    // Every value of the header of that name, in order.
    std::vector<std::string_view> Values(std::string_view name) const
    {
        std::vector<std::string_view> values;
        for (size_t i = 1; i < m_lines.size(); ++i)
        {
            const size_t colon = m_lines[i].find(':');
            if (colon != std::string_view::npos &&
                EqualsAsciiNoCase(Trimmed(m_lines[i].substr(0, colon)), name))
                values.push_back(Trimmed(m_lines[i].substr(colon + 1)));
        }
        return values;
    }

    // Whether a token list header ("Connection: keep-alive, Upgrade") holds the token.
    bool HasToken(std::string_view name, std::string_view token) const
    {
        for (std::string_view value : Values(name))
        {
            while (!value.empty())
            {
                const size_t comma = value.find(',');
                if (EqualsAsciiNoCase(Trimmed(value.substr(0, comma)), token))
                    return true;
                value = comma == std::string_view::npos ? "" : value.substr(comma + 1);
            }
        }
        return false;
    }

private:
    std::vector<std::string_view> m_lines;
};

// Where the head ends: behind its blank line, whether CR LF or a bare LF ends it and the line
// before it, as the DLL's parser reads them; none while the bytes hold no blank line yet.
std::optional<size_t> HeadEnd(std::string_view bytes)
{
    for (size_t lineEnd = bytes.find('\n'); lineEnd != std::string_view::npos;
         lineEnd = bytes.find('\n', lineEnd + 1))
    {
        const std::string_view rest = bytes.substr(lineEnd + 1);
        if (rest.starts_with('\n'))
            return lineEnd + 2;
        if (rest.starts_with("\r\n"))
            return lineEnd + 3;
    }
    return std::nullopt;
}

// The body's length that the head declares: 0 without Content-Length, none for a length that
// is not one decimal number, or that is given twice with different values, or that is too big.
std::optional<size_t> DeclaredBodyLength(const MessageHead& head)
{
    size_t length = 0;
    bool seen = false;
    for (std::string_view value : head.Values("Content-Length"))
    {
        if (value.empty() || value.size() > 9 ||
            value.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        const size_t parsed = std::stoul(std::string(value));
        if (seen && parsed != length)
            return std::nullopt;
        length = parsed;
        seen = true;
    }
    if (length > SimWebServer::kMaxBodyBytes)
        return std::nullopt;
    return length;
}

// Whether the connection may carry another request after this response: the response must say
// where its body ends (a response without Content-Length ends with the connection) and not ask
// for the close, and an HTTP/1.0 client must have asked to keep the connection.
bool KeepsConnection(const MessageHead& request, std::string_view response)
{
    const std::optional<size_t> headEnd = HeadEnd(response);
    if (!headEnd)
        return false;
    const MessageHead head(response.substr(0, *headEnd));
    if (head.Values("Content-Length").empty() || head.HasToken("Connection", "close"))
        return false;
    const std::string_view line = request.FirstLine();
    const bool http10 = line.size() >= 8 && line.substr(line.size() - 8) == "HTTP/1.0";
    return !http10 || head.HasToken("Connection", "keep-alive");
}

std::wstring ClientText(const sockaddr_in& peer)
{
    char address[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
    const std::string text = std::string(address) + ":" + std::to_string(ntohs(peer.sin_port));
    return std::wstring(text.begin(), text.end());
}

// Reads the bytes of one request from a connection; what it read past the request stays for
// the next one.
class RequestReader
{
public:
    explicit RequestReader(EventSocket& socket)
        : m_socket(socket)
    {
    }

    // The next request whole; none when the client closed, or sent a head or body too large or
    // a length that cannot be read.
    std::optional<std::string> Next()
    {
        std::optional<size_t> headEnd;
        while (!(headEnd = HeadEnd(m_pending)))
        {
            if (m_pending.size() > SimWebServer::kMaxHeadBytes || !Receive())
                return std::nullopt;
        }
        if (*headEnd > SimWebServer::kMaxHeadBytes)
            return std::nullopt;
        const MessageHead head(std::string_view(m_pending).substr(0, *headEnd));
        const std::optional<size_t> bodyLength = DeclaredBodyLength(head);
        if (!bodyLength)
            return std::nullopt;
        if (m_pending.size() - *headEnd < *bodyLength && head.HasToken("Expect", "100-continue") &&
            !m_socket.SendAll(kContinue.data(), kContinue.size()))
            return std::nullopt;
        while (m_pending.size() - *headEnd < *bodyLength)
        {
            if (!Receive())
                return std::nullopt;
        }
        std::string request = m_pending.substr(0, *headEnd + *bodyLength);
        m_pending.erase(0, request.size());
        return request;
    }

private:
    bool Receive()
    {
        char bytes[kReadBytes];
        const int received = m_socket.Receive(bytes, sizeof bytes);
        if (received <= 0)
            return false;
        m_pending.append(bytes, static_cast<size_t>(received));
        return true;
    }

    EventSocket& m_socket;
    std::string m_pending;
};

} // namespace

WebExports WebExports::Of(HMODULE module)
{
    WebExports exports;
    exports.getInterfaceVersions = ExportOf<decltype(exports.getInterfaceVersions)>(
        module, "WSIE_GetInterfaceVersionsSupported");
    exports.initialize = ExportOf<decltype(exports.initialize)>(module, "WSIE_WebServerInitialize");
    exports.handleRequest =
        ExportOf<decltype(exports.handleRequest)>(module, "WSIE_HandleServerRequest");
    exports.getResponseLength =
        ExportOf<decltype(exports.getResponseLength)>(module, "WSIE_GetResponseLength");
    exports.getResponse = ExportOf<decltype(exports.getResponse)>(module, "WSIE_GetResponse");
    exports.releaseResponse =
        ExportOf<decltype(exports.releaseResponse)>(module, "WSIE_ReleaseResponse");
    exports.setRestartRoutine =
        ExportOf<decltype(exports.setRestartRoutine)>(module, "WSIE_SetZARPServerRestartRoutine");
    return exports;
}

bool WebExports::AllFound() const
{
    return getInterfaceVersions && initialize && handleRequest && getResponseLength &&
           getResponse && releaseResponse && setRestartRoutine;
}

SimWebServer::SimWebServer(const WebExports& exports, uint16_t port, std::wstring printerName)
    : m_exports(exports)
    , m_printerName(std::move(printerName))
    , m_stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr))
    , m_acceptEvent(::WSACreateEvent())
{
    WSADATA data{};
    ::WSAStartup(MAKEWORD(2, 2), &data);
    if (!m_exports.AllFound())
        return;
    uint32_t versions[2] = {};
    m_exports.getInterfaceVersions(versions, 2);
    if (versions[0] != kInterfaceVersion)
        return;
    m_server = m_exports.initialize();
    if (m_server == 0 || !Listen(port))
        return;
    g_restartTarget = this;
    m_exports.setRestartRoutine(&SimWebServer::RestartRoutine);
    m_acceptor = std::thread([this] { Accept(); });
}

SimWebServer::~SimWebServer()
{
    if (g_restartTarget == this)
    {
        m_exports.setRestartRoutine(nullptr);
        g_restartTarget = nullptr;
    }
    ::SetEvent(m_stop.get());
    if (m_acceptor.joinable())
        m_acceptor.join();
    for (Connection& connection : m_connections)
    {
        connection.thread.join();
        CloseSocket(connection.socket);
    }
    CloseSocket(m_listener);
    ::WSACloseEvent(m_acceptEvent);
    ::WSACleanup();
}

void WINAPI SimWebServer::RestartRoutine()
{
    if (SimWebServer* server = g_restartTarget.load())
        server->Restart();
}

// The connections stay, that of the request that asked for the restart among them.
void SimWebServer::Restart()
{
    {
        const Lock lock(m_lock);
        // The old listener goes first: the new one may want its port.
        const uint16_t port = RestartPort();
        CloseSocket(m_listener);
        if (!Listen(port))
            m_port = 0;
    }
    ++m_restarts;
}

uint16_t SimWebServer::RestartPort() const
{
    HANDLE printer = nullptr;
    if (m_printerName.empty() ||
        !::OpenPrinterW(const_cast<wchar_t*>(m_printerName.c_str()), &printer, nullptr))
        return m_port;
    DWORD port = 0;
    DWORD type = REG_NONE;
    DWORD needed = 0;
    const DWORD read = ::GetPrinterDataW(printer, const_cast<wchar_t*>(L"ZARP Server Port"), &type,
                                         reinterpret_cast<BYTE*>(&port), sizeof port, &needed);
    ::ClosePrinter(printer);
    const bool valid = read == ERROR_SUCCESS && type == REG_DWORD && port >= 1 && port <= 65535;
    return valid ? static_cast<uint16_t>(port) : m_port.load();
}

// Made with the lock held, or before the accepting thread starts.
bool SimWebServer::Listen(uint16_t port)
{
    SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, SOMAXCONN) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::WSAEventSelect(listener, m_acceptEvent, FD_ACCEPT) != 0)
    {
        CloseSocket(listener);
        return false;
    }
    m_listener = listener;
    m_port = ntohs(address.sin_port);
    // The accepting thread takes the new listener up on its next turn.
    ::WSASetEvent(m_acceptEvent);
    return true;
}

void SimWebServer::Accept()
{
    const HANDLE events[] = {m_stop.get(), m_acceptEvent};
    for (;;)
    {
        const DWORD woke = ::WaitForMultipleObjects(2, events, FALSE, kListenerRecheckMs);
        if (woke != WAIT_OBJECT_0 + 1 && woke != WAIT_TIMEOUT)
            break;
        ReapFinished();
        const Lock lock(m_lock);
        ClearNetworkEvents(m_listener, m_acceptEvent);
        for (;;)
        {
            sockaddr_in peer{};
            int length = sizeof peer;
            const SOCKET accepted =
                m_listener != INVALID_SOCKET
                    ? ::accept(m_listener, reinterpret_cast<sockaddr*>(&peer), &length)
                    : INVALID_SOCKET;
            if (accepted == INVALID_SOCKET)
                break;
            Connection& connection = m_connections.emplace_back();
            connection.socket = accepted;
            connection.thread = std::thread([this, &connection, peer] { Serve(connection, peer); });
        }
    }
}

void SimWebServer::Serve(Connection& connection, const sockaddr_in& peer)
{
    const std::wstring client = ClientText(peer);
    EventSocket socket(connection.socket, m_stop.get());
    RequestReader reader(socket);
    while (const std::optional<std::string> request = reader.Next())
    {
        if (!Answer(socket, *request, client))
            break;
    }
    // Closed here rather than when the thread is reaped: a client still sending (a head too
    // large, say) learns of it at once instead of filling a window that nobody reads.
    ::shutdown(connection.socket, SD_SEND);
    CloseSocket(connection.socket);
    connection.done = true;
}

bool SimWebServer::Answer(EventSocket& socket, const std::string& request,
                          const std::wstring& client)
{
    BOOL persist = FALSE;
    const uint64_t response =
        m_exports.handleRequest(m_server, request.data(), static_cast<uint32_t>(request.size()),
                                client.c_str(), this, &persist);
    // The DLL made no answer: the client learns it from the closed connection.
    if (response == 0)
        return false;
    std::string bytes(m_exports.getResponseLength(m_server, response), '\0');
    const bool read = m_exports.getResponse(m_server, response, bytes.data(),
                                            static_cast<uint32_t>(bytes.size())) != FALSE;
    m_exports.releaseResponse(m_server, response);
    if (!read || !socket.SendAll(bytes.data(), bytes.size()))
        return false;
    const size_t headEnd = HeadEnd(request).value_or(request.size());
    return KeepsConnection(MessageHead(std::string_view(request).substr(0, headEnd)), bytes);
}

void SimWebServer::ReapFinished()
{
    std::list<Connection> finished;
    {
        const Lock lock(m_lock);
        for (auto it = m_connections.begin(); it != m_connections.end();)
        {
            const auto next = std::next(it);
            if (it->done)
                finished.splice(finished.end(), m_connections, it);
            it = next;
        }
    }
    for (Connection& connection : finished)
    {
        connection.thread.join();
        CloseSocket(connection.socket);
    }
}

} // namespace sim
