#include "portmon/connection/ConnectionFactory.h"

#include "core/base/UniqueHandle.h"
#include "portmon/connection/ConnectionOwner.h"
#include "portmon/connection/Connection_CIDC.h"
#include "portmon/connection/Connection_CNUS.h"
#include "portmon/connection/Connection_COM.h"
#include "portmon/connection/Connection_Dummy.h"
#include "portmon/connection/Connection_Generic.h"
#include "portmon/connection/Connection_Parallel.h"
#include "portmon/connection/Connection_TCP.h"
#include "portmon/connection/Connection_USB.h"
#include "portmon/connection/PortKind.h"
#include "portmon/connection/StatusModuleCapability.h"

namespace
{

std::unique_ptr<Connection> ChooseConnection(ConnectionOwner& owner)
{
    const OString port = owner.GetPortName();
    if (PortRegistryKeyExists(owner, true))
        return std::make_unique<Connection_TCP>();
    if (IsLptPort(port))
        return std::make_unique<Connection_Parallel>();
    if (IsUsbPort(port))
        return std::make_unique<Connection_USB>();
    if (IsComPort(port))
        return std::make_unique<Connection_COM>();
    if (IsThirdPartyMonitorPortKind1(port))
        return std::make_unique<Connection_Generic>();
    if (IsThirdPartyMonitorPortKind0(port))
        return std::make_unique<Connection_COM>();
    if (IsCnusNetworkPort(port))
        return std::make_unique<Connection_CNUS>();
    if (IsCidcTcpipPort(port))
        return std::make_unique<Connection_CIDC>();
    return std::make_unique<Connection_Generic>();
}

std::unique_ptr<Connection> ChooseThirdPartyConnection(ConnectionOwner& owner)
{
    if (PortRegistryKeyExists(owner, false))
        return std::make_unique<Connection_Dummy>(ConnectionType::TCP);
    if (IsUsbPort(owner.GetPortName()))
        return std::make_unique<Connection_USB>();
    return std::make_unique<Connection_Dummy>(ConnectionType::Generic);
}

} // namespace

std::unique_ptr<Connection> CreateConnectionForPort(ConnectionOwner& owner,
                                                    bool thirdPartyPrinterAccess)
{
    std::unique_ptr<Connection> connection =
        thirdPartyPrinterAccess ? ChooseThirdPartyConnection(owner) : ChooseConnection(owner);
    connection->SetOwner(&owner);
    connection->RefreshAddress(TcpOpenMode::Print);
    return connection;
}

std::unique_ptr<Connection> CreateStatusConnection(ConnectionOwner& owner,
                                                   const Connection& portConnection)
{
    if (!portConnection.IsNetworkType() || (owner.GetStatusModuleCapabilities() &
                                            StatusModuleCapability::SeparateStatusConnection) == 0)
        return nullptr;
    auto connection = std::make_unique<Connection_TCP>();
    connection->SetOwner(&owner);
    connection->RefreshAddress(TcpOpenMode::Status);
    return connection;
}

bool PortRegistryKeyExists(ConnectionOwner& owner, bool rawRequired)
{
    const OString port = owner.GetPortName();
    const PortMonitorKind kind = GetPortMonitorKind(port);
    if (!IsKnownTcpIpMonitorKind(kind))
        return false;
    if (kind == PortMonitorKind::ThirdPartyTcpIp)
        FixThirdPartyPortSettings(port);
    const OString keyPath = GetPortMonitorPortKey(port);
    UniqueRegKey key;
    if (keyPath.IsEmpty() || ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.GetWideText(), 0, KEY_READ,
                                             key.put()) != ERROR_SUCCESS)
        return false;
    if (!rawRequired)
        return true;
    // The protocol as the TCP/IP connection itself reads it.
    Connection_TCP probe;
    probe.SetOwner(&owner);
    probe.RefreshAddress(TcpOpenMode::Print);
    return probe.IsRawProtocol();
}
