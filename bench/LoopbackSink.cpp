/*
 * Runs one serving thread that accepts connections, reads them and answers status requests, while
 * the bench's threads reset, read and wait on the counts. Hash, counts and the stop flag are
 * shared under m_lock; the peers and the read buffer belong to the serving thread until it is
 * joined. Each change that a waiter may look for sets m_changed after the counts are updated. For
 * a figure, call Reset first, then send, then wait for the end, then take Counts.
 */
#include "LoopbackSink.h"

#include "SimStatusLanguage.h"
#include "core/strings/ByteScan.h"
#include "core/sync/OSynchronizer.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace bench
{
namespace
{

using Lock = OScopedLock<OCriticalSection>;

// One read takes what a 64 KiB write and the socket's buffers can have brought together.
constexpr size_t kReadBytes = size_t{1} << 20;
constexpr int kReceiveBufferBytes = 4 << 20;
constexpr unsigned kStatusRequestBytes = std::size(simlanguage::StatusRequest);

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Finds the port that the system chose after a bind to port 0. 0 stands for failure, which the
// sink's bool operator reads as not ready.
uint16_t BoundPort(SOCKET socket)
{
    sockaddr_in address{};
    int length = sizeof(address);
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

} // namespace

// Any early return leaves m_port at 0 and no thread running. The event is auto-reset, so one
// signal releases one waiter.
LoopbackSink::LoopbackSink()
    : m_changed(::CreateEventW(nullptr, FALSE, FALSE, nullptr))
    , m_buffer(kReadBytes)
{
    WSADATA data{};
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return;
    m_listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    m_wake = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in any = Loopback(0);
    if (m_listener == INVALID_SOCKET || m_wake == INVALID_SOCKET ||
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&any), sizeof(any)) != 0 ||
        ::listen(m_listener, SOMAXCONN) != 0 ||
        ::bind(m_wake, reinterpret_cast<sockaddr*>(&any), sizeof(any)) != 0)
        return;
    m_wakeAddress = Loopback(BoundPort(m_wake));
    m_port = BoundPort(m_listener);
    // The thread starts last, when all that it uses is set up.
    m_server = std::thread([this] { Serve(); });
}

LoopbackSink::~LoopbackSink()
{
    if (m_server.joinable())
    {
        {
            const Lock lock(m_lock);
            m_stopping = true;
        }
        // The select in Serve has no timeout, so only a readable socket ends it. The flag is set
        // before the datagram goes out, so the woken thread is sure to see it.
        const char nudge = 0;
        ::sendto(m_wake, &nudge, 1, 0, reinterpret_cast<const sockaddr*>(&m_wakeAddress),
                 sizeof(m_wakeAddress));
        m_server.join();
    }
    // With the thread joined, the peers can be used here without the lock.
    for (const Peer& peer : m_peers)
        ::closesocket(peer.socket);
    if (m_listener != INVALID_SOCKET)
        ::closesocket(m_listener);
    if (m_wake != INVALID_SOCKET)
        ::closesocket(m_wake);
    ::WSACleanup();
}

void LoopbackSink::Reset()
{
    const Lock lock(m_lock);
    m_hash = StreamHash();
    // Open connections survive a reset: with one open, the counts become accepted 0, closed 0,
    // open 1. When it ends, open must still fall to 0.
    m_counts = SinkCounts{.open = m_counts.open};
}

SinkCounts LoopbackSink::Counts() const
{
    const Lock lock(m_lock);
    SinkCounts counts = m_counts;
    // Bytes and hash are kept in m_hash alone and copied under the same lock, so they match the
    // other counts.
    counts.bytes = m_hash.Bytes();
    counts.hash = m_hash.Value();
    return counts;
}

// The condition is tested under the lock, but the wait is outside it, or the serving thread could
// not make progress. A signal set between test and wait stays pending in the event, and a stale
// one costs just another test. The condition is tested at least once, even with a timeout of 0.
template <typename Condition>
bool LoopbackSink::WaitUntil(Condition condition, DWORD timeoutMs) const
{
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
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
        ::WaitForSingleObject(m_changed.get(), static_cast<DWORD>(deadline - now));
    }
}

bool LoopbackSink::WaitForJobEnd(uint64_t bytes, DWORD timeoutMs) const
{
    // Without the accepted test, a job of 0 bytes would seem finished before its connection had
    // come.
    return WaitUntil(
        [&] { return m_hash.Bytes() >= bytes && m_counts.accepted > 0 && m_counts.open == 0; },
        timeoutMs);
}

bool LoopbackSink::WaitForStatusRequests(size_t count, DWORD timeoutMs) const
{
    return WaitUntil([&] { return m_counts.statusRequests >= count; }, timeoutMs);
}

// One thread waits on every socket at once: the listener, the wake-up and each connection.
void LoopbackSink::Serve()
{
    for (;;)
    {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(m_listener, &readable);
        FD_SET(m_wake, &readable);
        for (const Peer& peer : m_peers)
            FD_SET(peer.socket, &readable);
        // Winsock ignores the first argument. The set is rebuilt each round because select
        // overwrites it.
        if (::select(0, &readable, nullptr, nullptr, nullptr) == SOCKET_ERROR)
            return;
        {
            const Lock lock(m_lock);
            if (m_stopping)
                return;
        }
        if (FD_ISSET(m_listener, &readable))
            Accept();
        // The predicate does the reading as it goes. A peer accepted just above is not in the set
        // yet, so its data wait for the next round.
        const auto ended = std::remove_if(m_peers.begin(), m_peers.end(), [&](Peer& peer) {
            if (!FD_ISSET(peer.socket, &readable) || ReadFrom(peer))
                return false;
            ::closesocket(peer.socket);
            return true;
        });
        if (ended != m_peers.end())
        {
            // Open falls only after the ended peers' last data were hashed, so a waiter that sees
            // 0 finds the hash complete.
            const Lock lock(m_lock);
            const auto count = static_cast<size_t>(m_peers.end() - ended);
            m_counts.closed += count;
            m_counts.open -= count;
            m_peers.erase(ended, m_peers.end());
            ::SetEvent(m_changed.get());
        }
    }
}

void LoopbackSink::Accept()
{
    const SOCKET socket = ::accept(m_listener, nullptr, nullptr);
    // The 2 are the listener and the wake-up socket, which share the set with the peers. With
    // FD_SETSIZE at its default of 64, the 62nd peer is accepted and the 63rd is closed at once,
    // uncounted.
    if (socket == INVALID_SOCKET || m_peers.size() + 2 >= FD_SETSIZE)
    {
        if (socket != INVALID_SOCKET)
            ::closesocket(socket);
        return;
    }
    ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&kReceiveBufferBytes),
                 sizeof(kReceiveBufferBytes));
    m_peers.push_back(Peer{socket, 0});
    const Lock lock(m_lock);
    ++m_counts.accepted;
    ++m_counts.open;
    ::SetEvent(m_changed.get());
}

bool LoopbackSink::ReadFrom(Peer& peer)
{
    // One read per round and peer, so a fast sender can't starve the others. The buffer can be
    // shared because TakeData uses it up before the next read.
    const int received =
        ::recv(peer.socket, reinterpret_cast<char*>(m_buffer.data()), kReadBytes, 0);
    if (received <= 0)
    {
        // The sender's graceful close: the printer closes its side in turn.
        ::shutdown(peer.socket, SD_SEND);
        return false;
    }
    TakeData(peer, m_buffer.data(), static_cast<size_t>(received));
    return true;
}

// Print data go to the hash; a status request among them is answered at once. The bench's print
// data hold no escape byte, so every escape starts a request.
void LoopbackSink::TakeData(Peer& peer, const unsigned char* bytes, size_t count)
{
    size_t answers = 0;
    {
        const Lock lock(m_lock);
        while (count > 0)
        {
            // Inside a request the bytes are counted, not compared. If a read ends after its first
            // byte, commandBytes stays 1 and the next read from this peer supplies the rest, so no
            // part of it reaches the hash.
            if (peer.commandBytes > 0)
            {
                const size_t taken =
                    std::min<size_t>(count, kStatusRequestBytes - peer.commandBytes);
                peer.commandBytes += static_cast<unsigned>(taken);
                bytes += taken;
                count -= taken;
                if (peer.commandBytes == kStatusRequestBytes)
                {
                    peer.commandBytes = 0;
                    ++answers;
                }
                continue;
            }
            const auto escape = static_cast<char>(simlanguage::Escape);
            // The same byte is passed twice because just one is sought. Without a match the length
            // must come back as the whole count, which ends the loop.
            const size_t data = FindEitherByte(
                std::string_view(reinterpret_cast<const char*>(bytes), count), escape, escape);
            m_hash.Add(bytes, data);
            bytes += data;
            count -= data;
            if (count > 0)
            {
                // The escape itself is the first byte of the request.
                peer.commandBytes = 1;
                ++bytes;
                --count;
            }
        }
        m_counts.statusRequests += answers;
    }
    if (answers == 0)
        return;
    ::SetEvent(m_changed.get());
    // The answers go out after the lock is released, so a slow send doesn't block the waiters. A
    // waiter can therefore see a request counted before its answer is sent.
    const simlanguage::StatusRecord ready{};
    for (size_t i = 0; i < answers; ++i)
        ::send(peer.socket, reinterpret_cast<const char*>(&ready), sizeof(ready), 0);
}

} // namespace bench
