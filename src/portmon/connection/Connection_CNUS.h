// Ports of the "CNUS Network Port" monitor: a network port that the host's port carries.
#pragma once

#include "portmon/connection/Connection.h"

class Connection_CNUS final : public Connection
{
public:
    Connection_CNUS() noexcept
        : Connection(ConnectionType::CNUS)
    {
    }
};
