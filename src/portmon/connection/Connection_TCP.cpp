#include "portmon/connection/Connection_TCP.h"

#include "core/base/Clock.h"
#include "core/base/ModuleFunction.h"
#include "core/diag/LastError.h"
#include "core/sync/OSynchronizer.h"
#include "portmon/connection/ConnectionOwner.h"
#include "portmon/connection/PortKind.h"
#include "portmon/connection/StatusModuleCapability.h"

#include <ipexport.h>

#include <algorithm>
#include <array>

namespace
{

constexpr DWORD kReceiveTimeoutMs = 1000;
constexpr int kConnectAttempts = 3;
constexpr DWORD kConnectRetryDelayMs = 100;

// Errors after which another connect attempt may still succeed.
constexpr std::array<int, 5> kRetryableConnectErrors{WSAEINTR, WSAEWOULDBLOCK, WSAEINPROGRESS,
                                                     WSAECONNABORTED, WSAECONNREFUSED};

constexpr long kFirstDataWaitMs = 1000;
constexpr long kMoreDataWaitMs = 200;
constexpr int kDrainChunk = 1024;

// The graceful end waits for the printer to close its side. A slow printer may still be taking
// the job at that point, so the wait only gives up after this long without hearing anything.
constexpr uint64_t kDisconnectSilenceMs = 30000;
constexpr DWORD kDisconnectWaitStepMs = 250;

constexpr uint64_t kPingIntervalMs = 2000;
constexpr int kPingAttempts = 3;
constexpr DWORD kPingTimeoutMs = 2000;
constexpr UCHAR kPingTtl = 255;

// The status port that makes a printer's own default apply instead of print port + 2.
constexpr uint32_t kDefaultStatusPortCandidate = 9102;

void SetLastErrorFromSockets()
{
    ::SetLastError(static_cast<DWORD>(::WSAGetLastError()));
}

bool IsRetryableConnectError(int error)
{
    return std::find(kRetryableConnectErrors.begin(), kRetryableConnectErrors.end(), error) !=
           kRetryableConnectErrors.end();
}

timeval MillisecondsToTimeval(long ms)
{
    return timeval{ms / 1000, (ms % 1000) * 1000};
}

// 1 ready, 0 time-out, SOCKET_ERROR failure.
int WaitForSocket(SOCKET socket, bool forWriting, timeval timeout)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket, &set);
    return ::select(0, forWriting ? nullptr : &set, forWriting ? &set : nullptr, nullptr, &timeout);
}

bool IsResolved(const sockaddr_in& address)
{
    return address.sin_family == AF_INET && address.sin_port != 0 && address.sin_addr.s_addr != 0;
}

// ICMP.DLL, loaded for each ping, as the oldest systems keep the echo functions there.
class IcmpLibrary
{
public:
    IcmpLibrary()
        : m_module(::LoadLibraryW(L"ICMP.DLL"))
    {
        if (!m_module)
            return;
        m_create = GetModuleFunction<CreateFunction>(m_module.get(), "IcmpCreateFile");
        m_send = GetModuleFunction<SendFunction>(m_module.get(), "IcmpSendEcho");
        m_close = GetModuleFunction<CloseFunction>(m_module.get(), "IcmpCloseHandle");
    }

    bool IsComplete() const noexcept
    {
        return m_create != nullptr && m_send != nullptr && m_close != nullptr;
    }

    // Up to three echo requests without data; true at the first successful reply.
    bool Echo(IPAddr address) const
    {
        const HANDLE handle = m_create();
        if (handle == INVALID_HANDLE_VALUE)
            return false;
        IP_OPTION_INFORMATION options{};
        options.Ttl = kPingTtl;
        // A reply to a request without data: the record, plus room for an ICMP error.
        std::array<BYTE, sizeof(ICMP_ECHO_REPLY) + 8> reply{};
        bool reachable = false;
        for (int attempt = 0; attempt < kPingAttempts && !reachable; ++attempt)
        {
            const DWORD replies = m_send(handle, address, nullptr, 0, &options, reply.data(),
                                         static_cast<DWORD>(reply.size()), kPingTimeoutMs);
            reachable =
                replies > 0 &&
                reinterpret_cast<const ICMP_ECHO_REPLY*>(reply.data())->Status == IP_SUCCESS;
        }
        m_close(handle);
        return reachable;
    }

private:
    using CreateFunction = HANDLE(WINAPI*)();
    using SendFunction = DWORD(WINAPI*)(HANDLE, IPAddr, LPVOID, WORD, PIP_OPTION_INFORMATION,
                                        LPVOID, DWORD, DWORD);
    using CloseFunction = BOOL(WINAPI*)(HANDLE);

    UniqueModule m_module;
    CreateFunction m_create = nullptr;
    SendFunction m_send = nullptr;
    CloseFunction m_close = nullptr;
};

} // namespace

Connection_TCP::Connection_TCP()
    : Connection(ConnectionType::TCP)
    , m_reuse(MakeManualResetEvent())
    , m_disconnect(MakeManualResetEvent())
{
    m_settings.protocol = kRawProtocol;
}

Connection_TCP::~Connection_TCP()
{
    m_closeThread.WaitUntilEnded([this] { ::SetEvent(m_disconnect.get()); });
    if (m_connected.load())
        CloseNow();
    m_socket.reset();
    if (m_winsockStarted)
        ::WSACleanup();
}

bool Connection_TCP::Open()
{
    m_lastOpenMode = TcpOpenMode::Print;
    return Connect(TcpOpenMode::Print);
}

bool Connection_TCP::OpenForStatus()
{
    m_lastOpenMode = TcpOpenMode::Status;
    return Connect(TcpOpenMode::Status);
}

bool Connection_TCP::Reopen()
{
    CloseNow();
    return m_lastOpenMode.load() == TcpOpenMode::Print ? Open() : OpenForStatus();
}

bool Connection_TCP::StartDoc(DWORD /*jobId*/, DWORD /*level*/, BYTE* /*docInfo*/)
{
    return Open();
}

bool Connection_TCP::EndDoc()
{
    return Close();
}

bool Connection_TCP::Connect(uint8_t mode)
{
    if (m_aborted.load())
        return false;
    // A new address, port or protocol, or the other port of print and status, needs a new socket.
    if (RefreshAddress(mode))
        CloseNow();
    // A lingering socket is taken over: its close thread ends without closing it.
    m_closeThread.WaitUntilEnded([this] { ::SetEvent(m_reuse.get()); });

    const OScopedLock<OCriticalSection> connecting(m_connectLock);
    if (m_connected.load())
        return true;
    const OScopedLock<OCriticalSection> socketHeld(m_socketLock);
    return ConnectSocket();
}

bool Connection_TCP::ConnectSocket()
{
    if (m_aborted.load())
        return false;
    sockaddr_in address;
    {
        const OScopedLock<OSemaphore> hold(AddressLock());
        address = m_address;
    }
    if (!IsResolved(address))
        return false;

    if (!m_socket)
    {
        m_socket.reset(::socket(AF_INET, SOCK_STREAM, 0));
        if (!m_socket)
        {
            SetLastErrorFromSockets();
            return false;
        }
    }
    int error = 0;
    const DWORD receiveTimeout = kReceiveTimeoutMs;
    if (::setsockopt(m_socket.get(), SOL_SOCKET, SO_RCVTIMEO,
                     reinterpret_cast<const char*>(&receiveTimeout), sizeof(receiveTimeout)) != 0)
        error = ::WSAGetLastError();
    for (int attempt = 0; error == 0 && attempt < kConnectAttempts; ++attempt)
    {
        if (attempt > 0)
            Clock::Sleep(kConnectRetryDelayMs);
        if (::connect(m_socket.get(), reinterpret_cast<const sockaddr*>(&address),
                      sizeof(address)) == 0)
            break;
        error = ::WSAGetLastError();
        if (!IsRetryableConnectError(error) || attempt + 1 == kConnectAttempts)
            break;
        error = 0;
    }
    // Writes and reads wait with select, so the socket stays non-blocking from here on: switching
    // the mode around every write costs more than half the throughput.
    u_long nonBlocking = 1;
    if (error == 0 && ::ioctlsocket(m_socket.get(), FIONBIO, &nonBlocking) != 0)
        error = ::WSAGetLastError();
    if (error != 0)
    {
        m_socket.reset();
        m_connected = false;
        ::SetLastError(static_cast<DWORD>(error));
        return false;
    }
    m_connected = true;
    return true;
}

bool Connection_TCP::Close()
{
    if (!m_connected.load())
        return true;
    if (!IsDelayedClose())
        return CloseNow();
    if (m_period.Get(Owner().GetPrinterName()) == 0)
        return CloseNow();
    if (m_closeThread.IsRunning())
        return true;
    // Reset here rather than in the thread, so that a connect or disconnect that comes before
    // the thread waits is not lost.
    ::ResetEvent(m_reuse.get());
    ::ResetEvent(m_disconnect.get());
    if (!m_closeThread.Start(&Connection_TCP::CloseThreadProc, this))
        return CloseNow();
    return true;
}

DWORD WINAPI Connection_TCP::CloseThreadProc(void* connection)
{
    auto* self = static_cast<Connection_TCP*>(connection);
    self->m_closeThread.RunAndFinish("Connection_TCP::CloseThread",
                                     [self] { self->RunCloseThread(); });
    return 0;
}

void Connection_TCP::RunCloseThread()
{
    const DWORD period = m_period.Get(Owner().GetPrinterName());
    if (period == 0 || CloseThread::WaitOutPeriod(period, m_reuse.get(), m_disconnect.get()))
        CloseNow();
}

bool Connection_TCP::CloseNow()
{
    ::SetEvent(m_disconnect.get());
    if (m_aborted.load())
        return true;
    const OScopedLock<OCriticalSection> connecting(m_connectLock);
    if (!m_connected.load() || m_aborted.load())
        return true;
    m_connected = false;
    const bool graceful = EndSocketGracefully(m_socket.get());
    CloseSocket();
    return graceful;
}

bool Connection_TCP::EndSocketGracefully(SOCKET socket)
{
    const UniqueSocketEvent event(::WSACreateEvent());
    if (!event || ::WSAEventSelect(socket, event.get(), FD_READ | FD_CLOSE) != 0 ||
        ::shutdown(socket, SD_SEND) != 0)
    {
        SetLastErrorFromSockets();
        return false;
    }
    uint64_t lastHeard = Clock::Ticks();
    while (Clock::Ticks() - lastHeard < kDisconnectSilenceMs)
    {
        WSAEVENT handle = event.get();
        const DWORD woken =
            ::WSAWaitForMultipleEvents(1, &handle, FALSE, kDisconnectWaitStepMs, FALSE);
        if (woken == WSA_WAIT_TIMEOUT)
            continue;
        WSANETWORKEVENTS happened{};
        if (woken == WSA_WAIT_FAILED || ::WSAEnumNetworkEvents(socket, event.get(), &happened) != 0)
        {
            SetLastErrorFromSockets();
            return false;
        }
        if ((happened.lNetworkEvents & FD_READ) != 0)
        {
            // What the printer still says after the job is of no use to anyone.
            std::array<char, kDrainChunk> drained;
            ::recv(socket, drained.data(), kDrainChunk, 0);
            lastHeard = Clock::Ticks();
        }
        if ((happened.lNetworkEvents & FD_CLOSE) != 0)
            return true;
    }
    return false;
}

void Connection_TCP::CloseSocket()
{
    const OScopedLock<OCriticalSection> socketHeld(m_socketLock);
    m_socket.reset();
}

void Connection_TCP::Abort()
{
    m_aborted = true;
    ::SetEvent(m_reuse.get());
    const OScopedLock<OCriticalSection> socketHeld(m_socketLock);
    if (m_socket)
    {
        m_connected = false;
        m_socket.reset();
    }
}

bool Connection_TCP::Write(const BYTE* buffer, DWORD size, DWORD* written)
{
    if (written != nullptr)
        *written = 0;
    if (m_aborted.load() || (!m_connected.load() && !Open()))
        return false;
    return SendAll(buffer, size, written);
}

bool Connection_TCP::SendAll(const BYTE* buffer, DWORD size, DWORD* written)
{
    const SOCKET socket = m_socket.get();
    const uint32_t waitUs = Owner().GetSendWaitInterval();
    const timeval sendWait{static_cast<long>(waitUs / 1000000),
                           static_cast<long>(waitUs % 1000000)};
    for (;;)
    {
        const int sent =
            ::send(socket, reinterpret_cast<const char*>(buffer), static_cast<int>(size), 0);
        if (sent != SOCKET_ERROR)
        {
            if (written != nullptr)
                *written = static_cast<DWORD>(sent);
            return true;
        }
        if (::WSAGetLastError() != WSAEWOULDBLOCK)
        {
            CloseNow();
            return false;
        }
        // A printer that takes nothing keeps the write here until the spooler deletes the job.
        if (WaitForSocket(socket, true, sendWait) == 0 && Owner().IsJobCancelled())
        {
            CloseNow();
            return false;
        }
    }
}

bool Connection_TCP::Read(BYTE* buffer, DWORD size, DWORD* read)
{
    DWORD ignored = 0;
    DWORD& total = read != nullptr ? *read : ignored;
    total = 0;
    if (m_aborted.load() || (!m_connected.load() && !Open()))
        return false;
    if (!ReceiveAvailable(buffer, size, &total))
        CloseNow();
    return total > 0;
}

bool Connection_TCP::ReceiveAvailable(BYTE* buffer, DWORD size, DWORD* read)
{
    const SOCKET socket = m_socket.get();
    const int first = WaitForSocket(socket, false, MillisecondsToTimeval(kFirstDataWaitMs));
    if (first == 0)
        return true;
    if (first == SOCKET_ERROR)
        return false;
    while (*read < size)
    {
        const int received = ::recv(socket, reinterpret_cast<char*>(buffer) + *read,
                                    static_cast<int>(size - *read), 0);
        if (received == 0)
            break; // the printer closed its side
        if (received == SOCKET_ERROR && ::WSAGetLastError() != WSAEWOULDBLOCK)
            return false;
        if (received > 0)
            *read += static_cast<DWORD>(received);
        if (*read == size)
            break;
        const int more = WaitForSocket(socket, false, MillisecondsToTimeval(kMoreDataWaitMs));
        if (more == 0)
            break;
        if (more == SOCKET_ERROR)
            return false;
    }
    return true;
}

uint32_t Connection_TCP::Query(uint32_t code, const void* in, void* out, uint32_t outSize)
{
    if (code == ConnectionQuery::TcpDisconnect)
        return CloseNow() ? 1 : 0;
    return Connection::Query(code, in, out, outSize);
}

uint32_t Connection_TCP::QueryEx(uint32_t code, const void* /*name*/, const void* in,
                                 uint32_t /*inSize*/, void* out, uint32_t outSize)
{
    return Query(code, in, out, outSize);
}

uint32_t Connection_TCP::GetStatus(uint32_t requested)
{
    // An open socket is all the proof of reachability needed.
    if ((requested & ConnectionStatus::Offline) == 0 || m_connected.load())
        return 0;
    const OScopedLock<OCriticalSection> hold(m_pingLock);
    const uint64_t now = Clock::Ticks();
    if (m_lastPingTick == 0 || now - m_lastPingTick > kPingIntervalMs)
    {
        m_lastPingReachable = Ping();
        m_lastPingTick = now;
    }
    return m_lastPingReachable ? 0 : ConnectionStatus::Offline;
}

bool Connection_TCP::Ping()
{
    IPAddr address = 0;
    {
        const OScopedLock<OSemaphore> hold(AddressLock());
        address = m_address.sin_addr.s_addr;
    }
    // No address, no printer to ask.
    if (address == 0)
        return false;
    const IcmpLibrary icmp;
    return icmp.IsComplete() && icmp.Echo(address);
}

bool Connection_TCP::RefreshAddress(uint8_t mode)
{
    const OScopedLock<OSemaphore> hold(AddressLock());
    const NetworkAddress read = ReadPortSettings(mode);
    const bool same = read.hostName.Compare(m_settings.hostName) == 0 &&
                      read.ipAddress.Compare(m_settings.ipAddress) == 0 &&
                      read.port == m_settings.port && read.protocol == m_settings.protocol;
    // A name that did not resolve is looked up again at the next connect: the printer's name
    // server may have been away.
    if (same && (IsResolved(m_address) || m_nameToResolve.IsEmpty()))
        return false;
    if (!same)
    {
        m_settings = read;
        m_nameToResolve = read.hostName.IsEmpty() ? read.ipAddress : read.hostName;
    }
    m_address = sockaddr_in{};
    const bool resolved = ResolveAddress();
    return !same || resolved;
}

bool Connection_TCP::ResolveAddress()
{
    if (m_nameToResolve.IsEmpty() || m_settings.port > 0xFFFF)
        return false;
    // A connect that fails for want of an address leaves the caller's last error as it was.
    const LastErrorPreserver keep;
    if (!m_winsockStarted)
        m_winsockStarted = InitializeWinsock();
    return m_winsockStarted &&
           ResolveHostAddress(m_nameToResolve, static_cast<uint16_t>(m_settings.port), m_address);
}

NetworkAddress Connection_TCP::ReadPortSettings(uint8_t mode)
{
    const OString portName = Owner().GetPortName();
    NetworkAddress settings;
    ReadPortHostName(portName, settings.hostName);
    ReadPortIPAddress(portName, settings.ipAddress);
    DWORD number = 0;
    ReadPortNumber(portName, number);
    settings.port = mode == TcpOpenMode::Print ? number : StatusPortFor(number);
    DWORD protocol = 0; // unreadable: not raw
    ReadPortProtocol(portName, protocol);
    settings.protocol = protocol;
    return settings;
}

uint32_t Connection_TCP::StatusPortFor(uint32_t printPort)
{
    const uint32_t capabilities = Owner().GetStatusModuleCapabilities();
    if ((capabilities & StatusModuleCapability::StatusPortPlusOne) != 0)
        return printPort + 1;
    if ((capabilities & StatusModuleCapability::StatusPortPlusTwo) != 0)
    {
        const uint32_t port = printPort + 2;
        const DWORD configured =
            port == kDefaultStatusPortCandidate ? Owner().GetDefaultTcpIpStatusPort() : 0;
        return configured != 0 ? configured : port;
    }
    uint32_t statusPort = 0;
    return Owner().GetStatusModulePort(printPort, statusPort) ? statusPort : 0;
}

NetworkAddress Connection_TCP::GetNetworkAddress()
{
    const OScopedLock<OSemaphore> hold(AddressLock());
    return m_settings;
}

bool Connection_TCP::IsRawProtocol()
{
    const OScopedLock<OSemaphore> hold(AddressLock());
    return m_settings.protocol == kRawProtocol;
}

bool Connection_TCP::ReadDelayedCloseSetting()
{
    return true;
}

bool Connection_TCP::RetryOnSendFailure()
{
    if (m_retryOnSendFailure.load() < 0)
        m_retryOnSendFailure =
            ReadPrinterBool(Owner().GetPrinterName(), ConnectionSetting::RetryOnSendFailureTcp) ? 1
                                                                                                : 0;
    return m_retryOnSendFailure.load() == 1;
}
