// USB ports: the host's port carries the data; the USB printing class driver answers device-id,
// soft-reset and vendor requests passed through the host, and the printer's own "work offline"
// attribute says whether it can be reached.
#pragma once

#include "portmon/connection/Connection.h"

class Connection_USB final : public Connection
{
public:
    Connection_USB() noexcept
        : Connection(ConnectionType::USB)
    {
    }

    uint32_t Query(uint32_t code, const void* in, void* out, uint32_t outSize) override;
    uint32_t QueryEx(uint32_t code, const void* name, const void* in, uint32_t inSize, void* out,
                     uint32_t outSize) override;
    uint32_t GetStatus(uint32_t requested) override;
    void GetDefaultTimeouts(COMMTIMEOUTS& timeouts) override;
};
