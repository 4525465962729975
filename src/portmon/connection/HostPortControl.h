// Control requests to the port driver below the host's port (the parallel port and USB printing
// class drivers), which the host passes on through its get-printer-data entry point.
#pragma once

#include "core/diag/FaultGuard.h"
#include "portmon/HostPort.h"

#include <windows.h>

// The entry point takes its buffers as writable wide texts; they are plain bytes here. False
// without the entry point.
inline bool SendHostControl(const HostPort& host, DWORD controlCode, const wchar_t* valueName,
                            const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned)
{
    if (host.getPrinterDataFromPort == nullptr)
        return false;
    DWORD ignored = 0;
    return CallForeignCode([&] {
               return host.getPrinterDataFromPort(
                   host.handle, controlCode, const_cast<wchar_t*>(valueName),
                   static_cast<wchar_t*>(const_cast<void*>(in)), inSize, static_cast<wchar_t*>(out),
                   outSize, returned != nullptr ? returned : &ignored);
           }) != FALSE;
}
