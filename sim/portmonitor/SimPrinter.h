// A label printer's raw TCP port on loopback: it listens on 127.0.0.1 on a port the system
// picks, serves one connection at a time, and records every byte it receives, per connection
// and in total. A test can make it stop reading (with a small receive buffer the sender's
// socket then fills), refuse connections, close or reset its side, and answer with bytes of its
// own.
// Status requests and queries among the bytes are answered by its engine (SimPrinterEngine)
// and are not recorded as print data.
#pragma once

#include "SimPrinterEngine.h"
#include "core/base/UniqueHandle.h"
#include "core/sync/OCriticalSection.h"
#include "core/sync/OSynchronizer.h"

#include <windows.h>
#include <winsock2.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace sim
{

class SimPrinter
{
public:
    // The receive buffer is kept small so that a stall soon reaches the sender.
    static constexpr int kReceiveBufferBytes = 4096;

    SimPrinter();
    ~SimPrinter();
    SimPrinter(const SimPrinter&) = delete;
    SimPrinter& operator=(const SimPrinter&) = delete;

    explicit operator bool() const noexcept { return m_port != 0; }
    uint16_t Port() const noexcept { return m_port; }

    void Stall();
    void Resume();
    // Stops listening: connecting is refused until Listen.
    void Refuse();
    bool Listen();
    enum class Drop
    {
        Close, // what the printer has not read is lost with the connection
        Reset, // an abortive close
    };
    // Closes the printer's side of the connection it serves; what it read until then is
    // recorded as printed.
    void CloseConnection(Drop how = Drop::Close);
    size_t Drops() const;
    // Sent on the connection being served, or on the next one.
    void Send(const std::vector<BYTE>& bytes);

    // The printer's engine, under the printer's lock: its state for the tests to set, and what
    // it saw. Answers that the change releases go out at once.
    template <typename Use>
    auto WithPrinter(Use&& use)
    {
        struct WakeAfter
        {
            const SimPrinter* printer;
            ~WakeAfter() { printer->Wake(); }
        } wake{this};
        const OScopedLock lock(m_lock);
        return use(m_engine);
    }
    // Waits until the printer has answered count status requests in all.
    bool WaitForStatusRequests(size_t count, DWORD timeoutMs) const;

    // The print data, without the status requests and queries among them.
    std::vector<BYTE> Received() const;
    std::vector<std::vector<BYTE>> ReceivedPerConnection() const;
    size_t Connections() const;
    size_t ClosedBySender() const;

    bool WaitForBytes(size_t total, DWORD timeoutMs) const;
    bool WaitForConnections(size_t count, DWORD timeoutMs) const;
    // Waits until the sender has closed count connections.
    bool WaitForSenderClose(size_t count, DWORD timeoutMs) const;

private:
    template <typename Condition>
    bool WaitUntil(Condition condition, DWORD timeoutMs) const;

    bool OpenListener();
    void Serve();
    void AcceptOne();
    void ReadAvailable();
    void SendPending();
    void DropConnection(bool bySender);
    void Wake() const { ::SetEvent(m_wake.get()); }
    void Changed() const { ::SetEvent(m_changed.get()); }

    mutable OCriticalSection m_lock;
    UniqueKernelHandle m_wake;    // commands for the serving thread
    UniqueKernelHandle m_changed; // bytes or connections came or went
    WSAEVENT m_listenEvent = WSA_INVALID_EVENT;
    WSAEVENT m_connectionEvent = WSA_INVALID_EVENT;
    SOCKET m_listener = INVALID_SOCKET;
    SOCKET m_connection = INVALID_SOCKET;
    uint16_t m_port = 0;
    bool m_stalled = false;
    bool m_stopping = false;
    bool m_closeWanted = false;
    bool m_refuseWanted = false;
    Drop m_closeHow = Drop::Close;
    size_t m_drops = 0;
    std::vector<BYTE> m_toSend;
    std::vector<std::vector<BYTE>> m_received;
    size_t m_closedBySender = 0;
    SimPrinterEngine m_engine;
    std::thread m_server;
};

} // namespace sim
