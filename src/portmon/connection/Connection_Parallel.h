// LPT ports: the host's port carries the data; the parallel port driver answers status and
// device-id requests passed through the host.
#pragma once

#include "portmon/connection/Connection.h"

class Connection_Parallel final : public Connection
{
public:
    Connection_Parallel() noexcept
        : Connection(ConnectionType::Parallel)
    {
    }

    uint32_t Query(uint32_t code, const void* in, void* out, uint32_t outSize) override;
    uint32_t GetStatus(uint32_t requested) override;
    void GetDefaultTimeouts(COMMTIMEOUTS& timeouts) override;
};
