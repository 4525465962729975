// The stand-in while "Settings:Third Party Printer Access" is on: another program owns the
// printer, so documents succeed without touching the host's port and no data moves.
#pragma once

#include "portmon/connection/Connection.h"

class Connection_Dummy final : public Connection
{
public:
    // TCP for the ports of a known TCP/IP monitor, Generic for the rest.
    explicit Connection_Dummy(ConnectionType type) noexcept
        : Connection(type)
    {
    }

    bool StartDoc(DWORD jobId, DWORD level, BYTE* docInfo) override;
    bool EndDoc() override;
    bool Write(const BYTE* buffer, DWORD size, DWORD* written) override;
    bool Read(BYTE* buffer, DWORD size, DWORD* read) override;
    bool SetTimeouts(const COMMTIMEOUTS& timeouts) override;
};
