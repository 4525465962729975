// Ports of the "CIDC TCPIP PortMonitor" monitor: a network port that the host's port carries.
#pragma once

#include "portmon/connection/Connection.h"

class Connection_CIDC final : public Connection
{
public:
    Connection_CIDC() noexcept
        : Connection(ConnectionType::CIDC)
    {
    }
};
