#include "status/StatusPath.h"

#include "portmon/PortContext.h"
#include "portmon/connection/Connection.h"
#include "status/MonitorInterface.h"

#include <algorithm>

StatusPath::StatusPath(PortContext& port)
    : StatusPath(port, port.GetConnection())
{
}

StatusPath::StatusPath(PortContext& port, Connection* connection)
    : m_port(port)
    , m_connection(connection)
{
    const ProtocolModuleState& protocol = port.GetProtocolModuleState();
    m_custom = protocol.IsReady() && (protocol.GetCapabilities() & CarriesStatus) == CarriesStatus;
}

bool StatusPath::IsNetwork() const noexcept
{
    return m_connection != nullptr && m_connection->IsNetworkType();
}

bool StatusPath::Write(const BYTE* bytes, DWORD length, DWORD& written)
{
    written = 0;
    const bool ok = m_custom
                        ? m_port.GetCustomPrinterInterface().Write(bytes, length, written)
                        : m_connection != nullptr && m_connection->Write(bytes, length, &written);
    // A module may claim more than it was given; no count beyond the bytes is believed.
    written = std::min(written, length);
    return ok;
}

bool StatusPath::Read(BYTE* buffer, DWORD size, DWORD& read)
{
    read = 0;
    const bool ok = m_custom ? m_port.GetCustomPrinterInterface().Read(buffer, size, read)
                             : m_connection != nullptr && m_connection->Read(buffer, size, &read);
    read = std::min(read, size);
    return ok;
}

void StatusPath::NotifyProtocolModule(ProtocolNotify code)
{
    if (m_custom)
        m_port.GetCustomPrinterInterface().Notify(code);
}

QueryRating RateQueryAnswer(MonitorInterface& module, const BYTE* bytes, uint32_t length)
{
    if (module.GetVersion() != 2 || !module.HasCheckQueryResponse())
        return QueryRating::None;
    return module.CheckQueryResponse(bytes, length);
}
