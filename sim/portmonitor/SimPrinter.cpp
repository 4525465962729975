#include "SimPrinter.h"

#include "core/sync/OSynchronizer.h"

#include <ws2tcpip.h>

namespace sim
{
namespace
{

using Lock = OScopedLock<OCriticalSection>;

constexpr DWORD kChunkBytes = 65536;
// How long a command waits for the serving thread; it only fails when that thread is gone.
constexpr DWORD kCommandTimeoutMs = 10000;

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

void CloseSocket(SOCKET& socket)
{
    if (socket != INVALID_SOCKET)
        ::closesocket(socket);
    socket = INVALID_SOCKET;
}

} // namespace

SimPrinter::SimPrinter()
    : m_wake(::CreateEventW(nullptr, FALSE, FALSE, nullptr))
    , m_changed(::CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
    WSADATA data{};
    ::WSAStartup(MAKEWORD(2, 2), &data);
    m_listenEvent = ::WSACreateEvent();
    m_connectionEvent = ::WSACreateEvent();
    if (OpenListener())
        m_server = std::thread([this] { Serve(); });
}

SimPrinter::~SimPrinter()
{
    {
        const Lock lock(m_lock);
        m_stopping = true;
    }
    Wake();
    if (m_server.joinable())
        m_server.join();
    CloseSocket(m_connection);
    CloseSocket(m_listener);
    ::WSACloseEvent(m_listenEvent);
    ::WSACloseEvent(m_connectionEvent);
    ::WSACleanup();
}

bool SimPrinter::OpenListener()
{
    SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET)
        return false;
    // Accepted sockets take the buffer size of their listener.
    const int receiveBytes = kReceiveBufferBytes;
    ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBytes),
                 sizeof(receiveBytes));
    sockaddr_in address = Loopback(m_port);
    int length = sizeof(address);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::WSAEventSelect(listener, m_listenEvent, FD_ACCEPT) != 0)
    {
        CloseSocket(listener);
        return false;
    }
    m_port = ntohs(address.sin_port);
    m_listener = listener;
    return true;
}

void SimPrinter::Stall()
{
    const Lock lock(m_lock);
    m_stalled = true;
}

void SimPrinter::Resume()
{
    {
        const Lock lock(m_lock);
        m_stalled = false;
    }
    Wake();
}

void SimPrinter::Refuse()
{
    {
        const Lock lock(m_lock);
        m_refuseWanted = true;
    }
    Wake();
    WaitUntil([this] { return m_listener == INVALID_SOCKET; }, kCommandTimeoutMs);
}

bool SimPrinter::Listen()
{
    // The serving thread waits on the listener only while it has no connection, so the new
    // listener is made under the lock and the thread woken to take it up.
    {
        const Lock lock(m_lock);
        if (m_listener == INVALID_SOCKET && !OpenListener())
            return false;
    }
    Wake();
    return true;
}

void SimPrinter::CloseConnection(Drop how)
{
    {
        const Lock lock(m_lock);
        m_closeWanted = true;
        m_closeHow = how;
    }
    Wake();
    WaitUntil([this] { return !m_closeWanted; }, kCommandTimeoutMs);
}

size_t SimPrinter::Drops() const
{
    const Lock lock(m_lock);
    return m_drops;
}

void SimPrinter::Send(const std::vector<BYTE>& bytes)
{
    {
        const Lock lock(m_lock);
        m_toSend.insert(m_toSend.end(), bytes.begin(), bytes.end());
    }
    Wake();
}

std::vector<BYTE> SimPrinter::Received() const
{
    const Lock lock(m_lock);
    std::vector<BYTE> all;
    for (const auto& connection : m_received)
        all.insert(all.end(), connection.begin(), connection.end());
    return all;
}

std::vector<std::vector<BYTE>> SimPrinter::ReceivedPerConnection() const
{
    const Lock lock(m_lock);
    return m_received;
}

size_t SimPrinter::Connections() const
{
    const Lock lock(m_lock);
    return m_received.size();
}

size_t SimPrinter::ClosedBySender() const
{
    const Lock lock(m_lock);
    return m_closedBySender;
}

template <typename Condition>
bool SimPrinter::WaitUntil(Condition condition, DWORD timeoutMs) const
{
    const ULONGLONG deadline = timeoutMs == INFINITE ? ~0ULL : ::GetTickCount64() + timeoutMs;
    for (;;)
    {
        {
            const Lock lock(m_lock);
            if (condition())
                return true;
        }
        const ULONGLONG now = ::GetTickCount64();
        if (now >= deadline)
            return false;
        const DWORD wait = timeoutMs == INFINITE ? INFINITE : static_cast<DWORD>(deadline - now);
        ::WaitForSingleObject(m_changed.get(), wait);
    }
}

bool SimPrinter::WaitForBytes(size_t total, DWORD timeoutMs) const
{
    return WaitUntil(
        [&] {
            size_t count = 0;
            for (const auto& connection : m_received)
                count += connection.size();
            return count >= total;
        },
        timeoutMs);
}

bool SimPrinter::WaitForStatusRequests(size_t count, DWORD timeoutMs) const
{
    return WaitUntil([&] { return m_engine.StatusRequests() >= count; }, timeoutMs);
}

bool SimPrinter::WaitForConnections(size_t count, DWORD timeoutMs) const
{
    return WaitUntil([&] { return m_received.size() >= count; }, timeoutMs);
}

bool SimPrinter::WaitForSenderClose(size_t count, DWORD timeoutMs) const
{
    return WaitUntil([&] { return m_closedBySender >= count; }, timeoutMs);
}

// The serving thread: one connection at a time; commands arrive through the wake event.
void SimPrinter::Serve()
{
    for (;;)
    {
        WSAEVENT events[2] = {m_wake.get(), WSA_INVALID_EVENT};
        {
            const Lock lock(m_lock);
            if (m_stopping)
                return;
            events[1] = m_connection != INVALID_SOCKET ? m_connectionEvent : m_listenEvent;
        }
        ::WSAWaitForMultipleEvents(2, events, FALSE, WSA_INFINITE, FALSE);
        const Lock lock(m_lock);
        if (m_refuseWanted)
        {
            CloseSocket(m_listener);
            m_refuseWanted = false;
        }
        if (m_closeWanted)
        {
            if (m_connection != INVALID_SOCKET)
            {
                ++m_drops;
                if (m_closeHow == Drop::Reset)
                {
                    const linger abortive{1, 0};
                    ::setsockopt(m_connection, SOL_SOCKET, SO_LINGER,
                                 reinterpret_cast<const char*>(&abortive), sizeof(abortive));
                }
            }
            DropConnection(false);
            m_closeWanted = false;
        }
        if (m_connection == INVALID_SOCKET)
            AcceptOne();
        if (m_connection != INVALID_SOCKET)
        {
            SendPending();
            ReadAvailable();
        }
        if (m_connection != INVALID_SOCKET)
            SendPending(); // the answers to what it just read
        Changed();
    }
}

void SimPrinter::AcceptOne()
{
    if (m_listener == INVALID_SOCKET)
        return;
    ::WSAResetEvent(m_listenEvent);
    const SOCKET accepted = ::accept(m_listener, nullptr, nullptr);
    if (accepted == INVALID_SOCKET)
        return;
    ::WSAEventSelect(accepted, m_connectionEvent, FD_READ | FD_CLOSE);
    m_connection = accepted;
    m_received.emplace_back();
    m_engine.StartConnection();
}

void SimPrinter::ReadAvailable()
{
    ::WSAResetEvent(m_connectionEvent);
    while (!m_stalled && m_connection != INVALID_SOCKET)
    {
        char chunk[kChunkBytes];
        const int count = ::recv(m_connection, chunk, sizeof(chunk), 0);
        if (count > 0)
        {
            m_engine.Receive(reinterpret_cast<const BYTE*>(chunk), static_cast<size_t>(count),
                             m_received.back());
            continue;
        }
        if (count == 0 || ::WSAGetLastError() != WSAEWOULDBLOCK)
            DropConnection(true);
        return;
    }
}

void SimPrinter::SendPending()
{
    const std::vector<BYTE> answers = m_engine.TakeAnswers();
    m_toSend.insert(m_toSend.end(), answers.begin(), answers.end());
    if (m_toSend.empty())
        return;
    const int sent = ::send(m_connection, reinterpret_cast<const char*>(m_toSend.data()),
                            static_cast<int>(m_toSend.size()), 0);
    if (sent > 0)
        m_toSend.erase(m_toSend.begin(), m_toSend.begin() + sent);
}

void SimPrinter::DropConnection(bool bySender)
{
    if (m_connection == INVALID_SOCKET)
        return;
    CloseSocket(m_connection);
    m_closedBySender += bySender ? 1 : 0;
    // A connection waiting in the backlog is taken up on the next turn.
    ::WSASetEvent(m_listenEvent);
}

} // namespace sim
