#include "portmon/PortContext.h"

#include "core/base/Clock.h"
#include "core/diag/FaultGuard.h"
#include "core/log/OEventLog.h"
#include "core/registry/PrinterRegistry.h"
#include "core/spooler/Printer.h"
#include "core/sync/OSynchronizer.h"
#include "portmon/ConnectionUse.h"
#include "portmon/connection/Connection.h"
#include "portmon/connection/ConnectionFactory.h"
#include "portmon/connection/HostPortControl.h"

#include <algorithm>
#include <utility>

namespace
{

constexpr uint64_t DriverDataWaitMs = 30000;
constexpr DWORD PrinterRetryMs = 1000;
constexpr DWORD DriverDataRetryMs = 500;

bool ReadOneByteFlag(ORegistry& registry, const char* path)
{
    BYTE value = 0;
    return registry.QueryValue(OString(path), &value, 1) == 1 && value != 0;
}

bool IsNetworkType(ConnectionType type) noexcept
{
    return type == ConnectionType::TCP || type == ConnectionType::CNUS ||
           type == ConnectionType::CIDC;
}

} // namespace

bool PortContext::OpenHostPort(HANDLE monitorPort, LPWSTR portName, const MONITOR2& table)
{
    m_host = HostPort::EntryPointsOf(table);
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (table.pfnOpenPort == nullptr)
        return false;
    const BOOL opened =
        CallForeignCode([&] { return table.pfnOpenPort(monitorPort, portName, &handle); });
    if (!opened)
        return false;
    m_host.handle = handle;
    return true;
}

bool PortContext::QueryHostPort(DWORD controlCode, const void* in, DWORD inSize, void* out,
                                DWORD outSize)
{
    if (!m_host.HasHandle())
        return false;
    return SendHostControl(m_host, controlCode, nullptr, in, inSize, out, outSize, nullptr);
}

void PortContext::InitializeConnection()
{
    if (m_connectionMade)
        return;
    OScopedLock lock(m_connectionSetupLock);
    if (m_connectionMade)
        return;
    WaitForDriverDataInitialized();
    PrinterRegistry registry(GetPrinterName());
    m_thirdPartyPrinterAccess = ReadOneByteFlag(registry, "Settings:Third Party Printer Access");
    InitializeConnectionHelper();
    m_connectionMade = true;
}

void PortContext::InitializeConnectionHelper()
{
    LOG_DETAIL(m_log, "");
    AdoptConnection(CreateConnectionForPort(*this, m_thirdPartyPrinterAccess));
}

void PortContext::AdoptConnection(std::unique_ptr<Connection> connection)
{
    // The kind's own time-outs until the host's document start pushes them to the host's port.
    connection->GetTimeouts(m_portTimeouts);
    m_monitorInterface.SetConnection(connection.get());
    m_connection = connection.release();
}

void PortContext::UseConnection(std::unique_ptr<Connection> connection)
{
    OScopedLock lock(m_connectionSetupLock);
    if (m_connectionMade || !connection)
        return;
    connection->SetOwner(this);
    AdoptConnection(std::move(connection));
    m_connectionMade = true;
}

bool PortContext::WaitForDriverDataInitialized()
{
    const OString printerName = GetPrinterName();
    // The spooler opens the port while the printer is still being installed; its driver data
    // follow a little later.
    uint64_t start = Clock::Ticks();
    while (!Printer::Open(printerName))
    {
        if (Clock::Ticks() - start >= DriverDataWaitMs)
            return false;
        Clock::Sleep(PrinterRetryMs);
    }
    start = Clock::Ticks();
    PrinterRegistry registry(printerName);
    while (!ReadOneByteFlag(registry, "DATA:Driver Data Initialized"))
    {
        if (Clock::Ticks() - start >= DriverDataWaitMs)
            return false;
        Clock::Sleep(DriverDataRetryMs);
    }
    return true;
}

BOOL PortContext::ReadPort(BYTE* buffer, DWORD size, DWORD* read)
{
    InitializeConnection();
    Connection* connection = m_connection;
    if (connection == nullptr)
    {
        ::SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    bool done = false;
    {
        ConnectionUse use(*connection);
        done = connection->Read(buffer, size, read);
    }
    if (done && read != nullptr && *read != 0)
        m_readBack.Append(buffer, std::min(*read, size));
    // The bytes that came, not the caller's buffer as it was before the read.
    if (m_development.SavesReadData() && read != nullptr)
        SaveReadData(buffer, *read);
    return done ? TRUE : FALSE;
}

void PortContext::CreateStatusConnection()
{
    OScopedLock lock(m_connectionSetupLock);
    Connection* connection = m_connection;
    if (connection == nullptr || m_statusConnection != nullptr)
        return;
    std::unique_ptr<Connection> status = ::CreateStatusConnection(*this, *connection);
    if (!status)
        return;
    status->GetTimeouts(m_portTimeouts);
    m_statusConnection = status.release();
}

bool PortContext::IsNetworkConnection() const noexcept
{
    const Connection* connection = m_connection;
    return connection != nullptr && IsNetworkType(connection->GetType());
}

uint32_t PortContext::GetStatusModuleCapabilities() const
{
    return m_monitorInterface.GetCapabilities();
}

bool PortContext::GetStatusModulePort(uint32_t printPort, uint32_t& statusPort)
{
    const auto port = m_monitorInterface.GetStatusPort(printPort);
    if (!port)
        return false;
    statusPort = *port;
    return true;
}
