// Every port that no other kind claims: the host's port does all the work and gives no status.
#pragma once

#include "portmon/connection/Connection.h"

class Connection_Generic final : public Connection
{
public:
    Connection_Generic() noexcept
        : Connection(ConnectionType::Generic)
    {
    }

    uint32_t GetStatus(uint32_t requested) override;
};
