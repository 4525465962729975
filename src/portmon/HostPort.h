// The host print monitor's own port: its handle and the seven entry points of the host's port
// table that a port uses. Copied once while the port opens, before any other thread can see the
// port, and read-only afterwards; any entry point may be missing.
#pragma once

#include <windows.h>
#include <winspool.h>

// After winspool.h, whose types it uses.
#include <winsplp.h>

struct HostPort
{
    HANDLE handle = nullptr;
    decltype(MONITOR2::pfnReadPort) readPort = nullptr;
    decltype(MONITOR2::pfnWritePort) writePort = nullptr;
    decltype(MONITOR2::pfnStartDocPort) startDocPort = nullptr;
    decltype(MONITOR2::pfnEndDocPort) endDocPort = nullptr;
    decltype(MONITOR2::pfnClosePort) closePort = nullptr;
    decltype(MONITOR2::pfnSetPortTimeOuts) setPortTimeOuts = nullptr;
    decltype(MONITOR2::pfnGetPrinterDataFromPort) getPrinterDataFromPort = nullptr;

    // The entry points of the host's table; the handle comes later, from its open entry point.
    static HostPort EntryPointsOf(const MONITOR2& table) noexcept
    {
        HostPort port;
        port.readPort = table.pfnReadPort;
        port.writePort = table.pfnWritePort;
        port.startDocPort = table.pfnStartDocPort;
        port.endDocPort = table.pfnEndDocPort;
        port.closePort = table.pfnClosePort;
        port.setPortTimeOuts = table.pfnSetPortTimeOuts;
        port.getPrinterDataFromPort = table.pfnGetPrinterDataFromPort;
        return port;
    }

    bool HasHandle() const noexcept { return handle != nullptr; }
};
