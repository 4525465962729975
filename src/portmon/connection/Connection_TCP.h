// The system's own TCP/IP connection to a printer on a port of a known TCP/IP port monitor that
// prints raw. It resolves the printer's address from the monitor's port settings, keeps one
// stream socket and, after a document, can leave it open for a while so that the next job or
// status poll reuses it. A second one, in status mode, talks to a separate status port.
#pragma once

#include "core/base/UniqueHandle.h"
#include "core/strings/OString.h"
#include "core/sync/OCriticalSection.h"
#include "portmon/connection/CloseThread.h"
#include "portmon/connection/Connection.h"
#include "portmon/connection/ConnectionSettings.h"
#include "portmon/connection/SocketHandle.h"

#include <winsock2.h>

#include <atomic>
#include <cstdint>

// Modes of Connection::RefreshAddress and of the last open.
namespace TcpOpenMode
{
inline constexpr uint8_t Print = 0;
inline constexpr uint8_t Status = 1;
} // namespace TcpOpenMode

class Connection_TCP final : public Connection
{
public:
    Connection_TCP();
    ~Connection_TCP() override;

    bool Open() override;
    bool OpenForStatus() override;
    bool Close() override;
    bool CloseNow() override;
    void Abort() override;
    bool Reopen() override;
    bool StartDoc(DWORD jobId, DWORD level, BYTE* docInfo) override;
    bool EndDoc() override;
    bool Write(const BYTE* buffer, DWORD size, DWORD* written) override;
    bool Read(BYTE* buffer, DWORD size, DWORD* read) override;
    uint32_t Query(uint32_t code, const void* in, void* out, uint32_t outSize) override;
    uint32_t QueryEx(uint32_t code, const void* name, const void* in, uint32_t inSize, void* out,
                     uint32_t outSize) override;
    uint32_t GetStatus(uint32_t requested) override;
    bool RefreshAddress(uint8_t mode) override;
    NetworkAddress GetNetworkAddress() override;
    bool ReadDelayedCloseSetting() override;
    bool RetryOnSendFailure() override;

    // Whether the port's settings, as last read, say raw printing.
    bool IsRawProtocol();
    bool IsConnected() const noexcept { return m_connected.load(); }

private:
    NetworkAddress ReadPortSettings(uint8_t mode);
    uint32_t StatusPortFor(uint32_t printPort);
    bool ResolveAddress();
    bool Connect(uint8_t mode);
    bool ConnectSocket();
    bool EndSocketGracefully(SOCKET socket);
    void CloseSocket();
    bool SendAll(const BYTE* buffer, DWORD size, DWORD* written);
    bool ReceiveAvailable(BYTE* buffer, DWORD size, DWORD* read);
    bool Ping();

    static DWORD WINAPI CloseThreadProc(void* connection);
    void RunCloseThread();
    void EndCloseThread();

    UniqueSocket m_socket;      // replaced under the socket lock
    sockaddr_in m_address = {}; // zero until resolved
    OCriticalSection m_connectLock;
    OCriticalSection m_socketLock;

    // Guarded by the address lock.
    NetworkAddress m_settings;
    OString m_nameToResolve;
    bool m_winsockStarted = false; // this connection's own start, ended by its destructor

    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_aborted{false}; // for good

    OCriticalSection m_pingLock; // guards the two below
    uint64_t m_lastPingTick = 0; // 0: never
    bool m_lastPingReachable = false;

    CloseThread m_closeThread;
    UniqueKernelHandle m_reuse;      // manual-reset: a new connect takes the socket over
    UniqueKernelHandle m_disconnect; // manual-reset: the socket is being ended anyway
    DelayedClosePeriod m_period{ConnectionSetting::TcpDelayedClosePeriod, 30000};

    std::atomic<uint8_t> m_lastOpenMode{TcpOpenMode::Print};
    std::atomic<int> m_retryOnSendFailure{-1}; // -1 until read
};
