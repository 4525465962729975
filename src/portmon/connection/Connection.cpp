#include "portmon/connection/Connection.h"

#include "core/diag/FaultGuard.h"
#include "core/strings/ByteBuffer.h"
#include "portmon/connection/ConnectionOwner.h"

#include <algorithm>
#include <cstring>

namespace
{

// A cached word of all ones means the port's time-outs were never set.
constexpr DWORD kTimeoutUnset = 0xFFFFFFFF;

bool SameTimeouts(const COMMTIMEOUTS& a, const COMMTIMEOUTS& b) noexcept
{
    return a.ReadIntervalTimeout == b.ReadIntervalTimeout &&
           a.ReadTotalTimeoutMultiplier == b.ReadTotalTimeoutMultiplier &&
           a.ReadTotalTimeoutConstant == b.ReadTotalTimeoutConstant &&
           a.WriteTotalTimeoutMultiplier == b.WriteTotalTimeoutMultiplier &&
           a.WriteTotalTimeoutConstant == b.WriteTotalTimeoutConstant;
}

bool AllZero(const COMMTIMEOUTS& t) noexcept
{
    return SameTimeouts(t, COMMTIMEOUTS{});
}

} // namespace

Connection::Connection(ConnectionType type) noexcept
    : m_type(type)
    , m_timeouts{kTimeoutUnset, kTimeoutUnset, kTimeoutUnset, kTimeoutUnset, kTimeoutUnset}
{
}

Connection::~Connection() = default;

bool Connection::IsNetworkType() const noexcept
{
    return m_type == ConnectionType::TCP || m_type == ConnectionType::CNUS ||
           m_type == ConnectionType::CIDC;
}

bool Connection::IsAvailable()
{
    return true;
}

bool Connection::Open()
{
    return true;
}

bool Connection::OpenForStatus()
{
    return true;
}

bool Connection::Close()
{
    return true;
}

bool Connection::CloseNow()
{
    return true;
}

void Connection::Abort() {}

bool Connection::Reopen()
{
    return true;
}

bool Connection::StartDoc(DWORD jobId, DWORD level, BYTE* docInfo)
{
    const HostPort& host = Owner().GetHostPort();
    if (host.startDocPort == nullptr)
        return false;
    OString printerName = Owner().GetPrinterName();
    // The host's table takes a writable text; it only reads it.
    wchar_t* name = const_cast<wchar_t*>(printerName.GetWideText());
    return CallForeignCode([&] {
               return host.startDocPort(host.handle, name, jobId, level, docInfo);
           }) != FALSE;
}

bool Connection::EndDoc()
{
    const HostPort& host = Owner().GetHostPort();
    if (host.endDocPort == nullptr)
        return true;
    return CallForeignCode([&] { return host.endDocPort(host.handle); }) != FALSE;
}

bool Connection::Write(const BYTE* buffer, DWORD size, DWORD* written)
{
    const HostPort& host = Owner().GetHostPort();
    if (!host.HasHandle() || host.writePort == nullptr)
        return false;
    // The host's entry points are another module's code: a fault in one leaves from the call
    // itself, so that the semaphore that the caller holds around it is released on the way out.
    return CallForeignCode([&] {
               return host.writePort(host.handle, const_cast<BYTE*>(buffer), size, written);
           }) != FALSE;
}

bool Connection::Read(BYTE* buffer, DWORD size, DWORD* read)
{
    const HostPort& host = Owner().GetHostPort();
    if (!host.HasHandle() || host.readPort == nullptr)
        return false;
    return CallForeignCode([&] { return host.readPort(host.handle, buffer, size, read); }) != FALSE;
}

bool Connection::SetTimeouts(const COMMTIMEOUTS& timeouts)
{
    const HostPort& host = Owner().GetHostPort();
    if (!host.HasHandle() || host.setPortTimeOuts == nullptr)
        return false;
    // An all-zero record would switch the port's time-outs off; it means "leave them".
    if (SameTimeouts(timeouts, m_timeouts) || AllZero(timeouts))
        return true;
    m_timeouts = timeouts;
    return CallForeignCode([&] { return host.setPortTimeOuts(host.handle, &m_timeouts, 0); }) !=
           FALSE;
}

uint32_t Connection::Query(uint32_t code, const void* in, void* out, uint32_t outSize)
{
    switch (code)
    {
    case ConnectionQuery::RunZarpRequest: {
        ByteBuffer answer;
        Owner().HandleZARPRequest(static_cast<const char*>(in), answer);
        if (out != nullptr && !answer.empty())
            std::memcpy(out, answer.data(), std::min(outSize, answer.size()));
        return answer.size();
    }
    case ConnectionQuery::SendTimeout:
        return static_cast<uint32_t>(Owner().GetSendTimeout());
    case ConnectionQuery::ResponseTimeout:
        return static_cast<uint32_t>(Owner().GetResponseTimeout());
    default:
        return 0;
    }
}

uint32_t Connection::QueryEx(uint32_t code, const void* /*name*/, const void* in,
                             uint32_t /*inSize*/, void* out, uint32_t outSize)
{
    // The base class's own answer, also where a kind overrides Query: a module that asks a
    // parallel port for its device id this way has always been told 0.
    return Connection::Query(code, in, out, outSize);
}

uint32_t Connection::GetStatus(uint32_t /*requested*/)
{
    return 0;
}

NetworkAddress Connection::GetNetworkAddress()
{
    return {};
}

bool Connection::RefreshAddress(uint8_t /*mode*/)
{
    return true;
}

void Connection::Acquire()
{
    m_useSemaphore.Lock();
}

void Connection::Release()
{
    m_useSemaphore.Unlock();
}

bool Connection::TryAcquire()
{
    return m_useSemaphore.TryLock();
}

void Connection::GetDefaultTimeouts(COMMTIMEOUTS& timeouts)
{
    timeouts = COMMTIMEOUTS{};
}

void Connection::GetTimeouts(COMMTIMEOUTS& timeouts)
{
    if (m_timeouts.WriteTotalTimeoutMultiplier == kTimeoutUnset)
        GetDefaultTimeouts(timeouts);
    else
        timeouts = m_timeouts;
}

bool Connection::ReadDelayedCloseSetting()
{
    return false;
}

void Connection::SetDelayedClose(bool delayed)
{
    m_delayedClose = delayed;
}

bool Connection::RetryOnSendFailure()
{
    return true;
}
