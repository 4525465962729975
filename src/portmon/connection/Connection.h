// A port's way to the printer. The base class works through the host print monitor's own port
// (its handle and entry points, from the owner); each kind adds what its port can do beyond
// that, and the TCP/IP kind keeps a socket of its own. All print data, printer answers, status
// polls and module requests of a port pass through its one connection.
#pragma once

#include "core/strings/OString.h"
#include "core/sync/OSemaphore.h"

#include <windows.h>

#include <cstdint>

class ConnectionOwner;

enum class ConnectionType : uint16_t
{
    COM = 0x1,
    Parallel = 0x2,
    USB = 0x4,
    TCP = 0x8,
    CNUS = 0x10,
    CIDC = 0x20,
    Generic = 0x8000,
};

// Flags of Connection::GetStatus: a caller names the flags it wants answered and gets back the
// subset that holds.
namespace ConnectionStatus
{
constexpr uint32_t Offline = 0x1;  // the printer cannot be reached
constexpr uint32_t NoStatus = 0x2; // the port gives no status back
constexpr uint32_t ParallelBit08 = 0x10000;
constexpr uint32_t ParallelBit04 = 0x20000;
constexpr uint32_t ParallelBit80 = 0x40000;
} // namespace ConnectionStatus

// Codes of Connection::Query and Connection::QueryEx; the driver's modules pass any number.
namespace ConnectionQuery
{
constexpr uint32_t RunZarpRequest = 301;
constexpr uint32_t SendTimeout = 401;
constexpr uint32_t ResponseTimeout = 402;
constexpr uint32_t DeviceId = 1001;
constexpr uint32_t UsbSoftReset = 1002;
constexpr uint32_t UsbVendorGet = 1003;
constexpr uint32_t UsbVendorSet = 1004;
constexpr uint32_t TcpDisconnect = 1005;
} // namespace ConnectionQuery

// Where a network kind finds its printer, as last read from the port monitor's settings.
struct NetworkAddress
{
    OString hostName;
    OString ipAddress;
    uint32_t port = 0;     // the print port, or the status port of a status connection
    uint32_t protocol = 0; // 1 raw, 2 LPR
};

class Connection
{
public:
    virtual ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    ConnectionType GetType() const noexcept { return m_type; }
    // TCP/IP, "CNUS Network Port" and "CIDC TCPIP PortMonitor": ports that work without the
    // host's port.
    bool IsNetworkType() const noexcept;
    // Set by the creator right after construction, before any other call.
    void SetOwner(ConnectionOwner* owner) noexcept { m_owner = owner; }

    virtual bool IsAvailable();
    virtual bool Open();
    virtual bool OpenForStatus();
    virtual bool Close();
    virtual bool CloseNow();
    virtual void Abort();
    virtual bool Reopen();
    virtual bool StartDoc(DWORD jobId, DWORD level, BYTE* docInfo);
    virtual bool EndDoc();
    virtual bool Write(const BYTE* buffer, DWORD size, DWORD* written);
    virtual bool Read(BYTE* buffer, DWORD size, DWORD* read);
    virtual bool SetTimeouts(const COMMTIMEOUTS& timeouts);
    virtual uint32_t Query(uint32_t code, const void* in, void* out, uint32_t outSize);
    virtual uint32_t QueryEx(uint32_t code, const void* name, const void* in, uint32_t inSize,
                             void* out, uint32_t outSize);
    virtual uint32_t GetStatus(uint32_t requested);
    // Mode 0 the print port, 1 the status port; true when the address changed.
    virtual bool RefreshAddress(uint8_t mode);
    // Empty for the kinds that leave the address to the host's port.
    virtual NetworkAddress GetNetworkAddress();

    // The use semaphore: a write or read holds it for its whole run, a status poll only tries.
    virtual void Acquire();
    virtual void Release();
    virtual bool TryAcquire();

    virtual void GetDefaultTimeouts(COMMTIMEOUTS& timeouts);
    virtual void GetTimeouts(COMMTIMEOUTS& timeouts);
    virtual bool ReadDelayedCloseSetting();
    virtual void SetDelayedClose(bool delayed);
    virtual bool RetryOnSendFailure();

protected:
    explicit Connection(ConnectionType type) noexcept;

    ConnectionOwner& Owner() const noexcept { return *m_owner; }
    bool IsDelayedClose() const noexcept { return m_delayedClose; }
    OSemaphore& AddressLock() noexcept { return m_addressLock; }

private:
    const ConnectionType m_type;
    ConnectionOwner* m_owner = nullptr;
    OSemaphore m_useSemaphore;
    OSemaphore m_addressLock;
    COMMTIMEOUTS m_timeouts;
    bool m_delayedClose = false;
};
