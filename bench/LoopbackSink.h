// The printer's raw port for the bench: it listens on 127.0.0.1, takes any number of
// connections at once, reads each as fast as loopback delivers and hashes the print data
// instead of keeping them, so that a gigabyte job costs the printer's side no memory. As a
// printer that answers, it also takes status requests of the simulated printer's language
// (SimStatusLanguage.h) out of the data and answers each with a ready status.
#pragma once

#include "StreamHash.h"
#include "core/base/UniqueHandle.h"
#include "core/sync/OCriticalSection.h"

#include <windows.h>
#include <winsock2.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace bench
{

struct SinkCounts
{
    uint64_t bytes = 0;  // print data, over all connections
    uint64_t hash = 0;   // of the print data, in the order they came
    size_t accepted = 0; // connections
    size_t closed = 0;   // connections that the sender ended
    size_t open = 0;     // connections open now, whenever they came
    size_t statusRequests = 0;
};

class LoopbackSink
{
public:
    LoopbackSink();
    ~LoopbackSink();
    LoopbackSink(const LoopbackSink&) = delete;
    LoopbackSink& operator=(const LoopbackSink&) = delete;

    explicit operator bool() const noexcept { return m_port != 0; }
    uint16_t Port() const noexcept { return m_port; }

    // Starts the counts afresh; the connections still open stay.
    void Reset();
    SinkCounts Counts() const;
    // Waits until this many bytes of print data came since the last Reset and the senders have
    // ended every connection that brought them.
    bool WaitForJobEnd(uint64_t bytes, DWORD timeoutMs) const;
    bool WaitForStatusRequests(size_t count, DWORD timeoutMs) const;

private:
    struct Peer
    {
        SOCKET socket;
        unsigned commandBytes; // of a status request cut off by the last read
    };

    template <typename Condition>
    bool WaitUntil(Condition condition, DWORD timeoutMs) const;
    void Serve();
    void Accept();
    // False once the sender has ended the connection.
    bool ReadFrom(Peer& peer);
    void TakeData(Peer& peer, const unsigned char* bytes, size_t count);

    mutable OCriticalSection m_lock;
    UniqueKernelHandle m_changed;
    SOCKET m_listener = INVALID_SOCKET;
    SOCKET m_wake = INVALID_SOCKET; // a datagram here ends the serving thread's wait
    sockaddr_in m_wakeAddress{};
    uint16_t m_port = 0;
    bool m_stopping = false;
    std::vector<Peer> m_peers; // the serving thread's own
    std::vector<unsigned char> m_buffer;
    StreamHash m_hash;
    SinkCounts m_counts;
    std::thread m_server;
};

} // namespace bench
