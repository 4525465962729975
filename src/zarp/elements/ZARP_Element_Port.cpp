#include "zarp/elements/ZARP_Element_Port.h"

#include "portmon/PortContext.h"
#include "portmon/connection/Connection.h"
#include "portmon/connection/PortKind.h"
#include "zarp/elements/ElementAttributes.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace
{

// Control codes of the parallel port's class driver, which the host's port passes on.
constexpr DWORD ParallelGetModes = 0x160014;
constexpr DWORD ParallelGetStatus = 0x160004;
constexpr DWORD ParallelGetCapabilities = 0x160024;

constexpr uint32_t DeviceIdSize = 4096;

constexpr ZarpElement::NamedValue<ConnectionType> TypeNames[] = {
    {"COM", ConnectionType::COM},
    {"LPT", ConnectionType::Parallel},
    {"USB", ConnectionType::USB},
};

constexpr ZarpElement::NamedValue<DWORD> ProtocolNames[] = {
    {"RAW", kRawProtocol},
    {"LPR", kLprProtocol},
};

std::string HexDigits(unsigned value, int digits)
{
    char text[9];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

std::string TypeName(const PortContext& port, const Connection& connection)
{
    if (connection.IsNetworkType())
        return "TCP/IP";
    for (const auto& [name, type] : TypeNames)
    {
        if (connection.GetType() == type)
            return name;
    }
    const char* portName = port.GetPortName().GetNarrowText();
    const std::string_view name = portName != nullptr ? portName : "";
    return ZarpElement::EqualsNoCase(name.substr(0, 4), "file") ? "FILE" : "Unknown";
}

std::string ProtocolName(uint32_t protocol)
{
    for (const auto& [name, value] : ProtocolNames)
    {
        if (protocol == value)
            return name;
    }
    return {};
}

std::string DeviceId(Connection& connection)
{
    std::vector<char> text(DeviceIdSize + 1, '\0'); // one spare byte keeps a full answer ended
    if (connection.Query(ConnectionQuery::DeviceId, nullptr, text.data(), DeviceIdSize) == 0)
        return {};
    return text.data();
}

bool ReportsStatus(Connection& connection, uint32_t flag)
{
    return (connection.GetStatus(flag) & flag) != 0;
}

enum class Property
{
    None,
    Name,
    Bidirectional,
    Disconnected,
    Type,
    IpAddress,
    TcpPort,
    Host,
    Protocol,
    ParallelMode,
    ParallelStatus,
    ParallelCapabilities,
    DeviceId,
};

constexpr ZarpElement::NamedValue<Property> Properties[] = {
    {"name", Property::Name},
    {"bidirectional", Property::Bidirectional},
    {"disconnected", Property::Disconnected},
    {"type", Property::Type},
    {"ip_address", Property::IpAddress},
    {"tcp_port", Property::TcpPort},
    {"host", Property::Host},
    {"protocol", Property::Protocol},
    {"parallel_mode", Property::ParallelMode},
    {"parallel_status", Property::ParallelStatus},
    {"parallel_capabilities", Property::ParallelCapabilities},
    {"device_id", Property::DeviceId},
};

// The parallel port's own answers, asked of the host's port whatever the port's kind; nothing
// when the host's port does not answer.
std::string ParallelAnswer(PortContext& port, Property property)
{
    if (property == Property::ParallelMode)
    {
        uint16_t modes[2] = {};
        if (!port.QueryHostPort(ParallelGetModes, nullptr, 0, modes, sizeof modes))
            return {};
        return "ReadMode=" + std::to_string(modes[0]) + ",WriteMode=" + std::to_string(modes[1]);
    }
    if (property == Property::ParallelStatus)
    {
        uint8_t status = 0;
        if (!port.QueryHostPort(ParallelGetStatus, nullptr, 0, &status, sizeof status))
            return {};
        return "Status=" + HexDigits(status, 2);
    }
    const uint16_t none = 0;
    uint16_t capabilities = 0;
    if (!port.QueryHostPort(ParallelGetCapabilities, &none, sizeof none, &capabilities,
                            sizeof capabilities))
        return {};
    return "Capabilities=" + HexDigits(capabilities, 4);
}

// What the connection tells. The address belongs to the network kinds alone.
std::string ConnectionAnswer(PortContext& port, Connection& connection, Property property)
{
    const bool network = connection.IsNetworkType();
    switch (property)
    {
    case Property::Bidirectional:
        return ReportsStatus(connection, ConnectionStatus::NoStatus) ? "0" : "1";
    case Property::Disconnected:
        return !network && ReportsStatus(connection, ConnectionStatus::Offline) ? "1" : "0";
    case Property::Type:
        return TypeName(port, connection);
    case Property::DeviceId:
        return DeviceId(connection);
    case Property::IpAddress:
        return network ? ZarpElement::Utf8Text(connection.GetNetworkAddress().ipAddress) : "";
    case Property::TcpPort:
        return network ? std::to_string(connection.GetNetworkAddress().port) : "";
    case Property::Host:
        return network ? ZarpElement::Utf8Text(connection.GetNetworkAddress().hostName) : "";
    case Property::Protocol:
        return network ? ProtocolName(connection.GetNetworkAddress().protocol) : "";
    default:
        return {};
    }
}

std::string Answer(PortContext& port, std::string_view name)
{
    const Property property = ZarpElement::FindNamedValue(name, Properties, Property::None);
    switch (property)
    {
    case Property::None:
        return {};
    case Property::Name:
        return ZarpElement::Utf8Text(port.GetPortName());
    case Property::ParallelMode:
    case Property::ParallelStatus:
    case Property::ParallelCapabilities:
        return ParallelAnswer(port, property);
    default:
        break;
    }
    // A request may come before anything has made the port's connection: until then the
    // port's kind is not known, and nothing that depends on it is answered.
    Connection* connection = port.GetConnection();
    return connection != nullptr ? ConnectionAnswer(port, *connection, property) : std::string();
}

} // namespace

bool ZARP_Element_Port::Handle(ZARP_Document* document, void* context)
{
    auto& port = *static_cast<PortContext*>(context);
    const std::string_view action = ZarpElement::Attribute(*document, "action", "");
    ZARP_Buffer& content = document->GetCurrentBuffer();
    if (ZarpElement::EqualsNoCase(action, "get"))
    {
        const std::string answer = Answer(port, ZarpElement::Attribute(*document, "name", ""));
        content.Clear();
        ZarpElement::AppendContent(content, answer);
        return true;
    }
    if (ZarpElement::EqualsNoCase(action, "set"))
    {
        content.Clear();
        return true;
    }
    return false;
}
