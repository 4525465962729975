#include "status/MonitorInterface.h"

#include "core/diag/FaultGuard.h"
#include "core/sync/OSynchronizer.h"
#include "portmon/connection/Connection.h"

namespace
{

struct ConnectionTypeBit
{
    ConnectionType type;
    uint32_t bit;
};

// The module says per kind of port whether it can watch it; all network kinds share one bit.
constexpr ConnectionTypeBit ConnectionTypeBits[] = {
    {ConnectionType::COM, 0x1}, {ConnectionType::Parallel, 0x2}, {ConnectionType::USB, 0x4},
    {ConnectionType::TCP, 0x8}, {ConnectionType::CNUS, 0x8},     {ConnectionType::CIDC, 0x8},
};

// The verification switch exists for the four kinds that have a bit of their own.
constexpr ConnectionType VerificationSwitchTypes[] = {ConnectionType::COM, ConnectionType::Parallel,
                                                      ConnectionType::USB, ConnectionType::TCP};

constexpr uint32_t VerificationSwitchShift = 8;

} // namespace

MonitorInterface::~MonitorInterface() = default;

void MonitorInterface::SetPrinterName(const OString& name)
{
    OScopedLock lock(m_nameLock);
    m_printerName = name;
}

OString MonitorInterface::GetPrinterName() const
{
    OScopedLock lock(m_nameLock);
    return m_printerName;
}

const MonitorInterfaceFunctionsV2* MonitorInterface::GetTableV2() const noexcept
{
    if (m_table == nullptr || m_table[0] != 2)
        return nullptr;
    return reinterpret_cast<const MonitorInterfaceFunctionsV2*>(m_table);
}

uint32_t MonitorInterface::ConnectionTypeBit() const noexcept
{
    const Connection* connection = m_connection;
    if (connection == nullptr)
        return 0;
    for (const auto& entry : ConnectionTypeBits)
    {
        if (entry.type == connection->GetType())
            return entry.bit;
    }
    return 0;
}

bool MonitorInterface::SupportsConnectionType() const noexcept
{
    return (m_capabilities[1] & ConnectionTypeBit()) != 0;
}

bool MonitorInterface::IsVerificationSwitchedOff() const noexcept
{
    const Connection* connection = m_connection;
    if (connection == nullptr)
        return false;
    for (const ConnectionType type : VerificationSwitchTypes)
    {
        if (type == connection->GetType())
            return (m_capabilities[1] & (ConnectionTypeBit() << VerificationSwitchShift)) != 0;
    }
    return false;
}

void MonitorInterface::Notify(StatusModuleNotification code)
{
    const MonitorInterfaceFunctionsV2* table = GetTableV2();
    if (table == nullptr || table->Notify == nullptr)
        return;
    CallForeignCode([&] { table->Notify(m_contextBlock, static_cast<uint32_t>(code)); });
}
