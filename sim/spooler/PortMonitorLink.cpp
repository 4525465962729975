// The port monitor as the spooler uses it: it opens a printer's port on first need and keeps
// it open. Here only the relay's "ZARP:" names go to the port, so that the DLL's own reads of
// printer data that a printer lacks never open ports behind a test's back.
#include "PortMonitorLink.h"

#include "SimSpooler.h"
#include "SpoolerModel.h"

#include <algorithm>
#include <string_view>
#include <vector>

using namespace simspooler;

namespace
{

struct HeldPort
{
    std::wstring name;
    HANDLE handle = nullptr;
};

// Guards the monitor and its ports. The spooler's own lock is never held with it: the port's
// calls come back into the spooler.
struct MonitorLink
{
    OCriticalSection lock;
    bool set = false;
    SimSpoolerPortMonitor monitor{};
    std::vector<HeldPort> ports;
};

MonitorLink& Link()
{
    static MonitorLink link;
    return link;
}

// The handle of the port, opened now unless it is open already; null when the monitor refuses.
HANDLE PortHandle(MonitorLink& link, const std::wstring& printerName, const std::wstring& portName)
{
    const auto open = std::find_if(link.ports.begin(), link.ports.end(), [&](const HeldPort& p) {
        return SameName(p.name, portName.c_str());
    });
    if (open != link.ports.end())
        return open->handle;
    HANDLE handle = nullptr;
    if (!link.monitor.openPortEx(
            nullptr, link.monitor.monitorPort, const_cast<wchar_t*>(portName.c_str()),
            const_cast<wchar_t*>(printerName.c_str()), &handle, link.monitor.hostTable))
        return nullptr;
    link.ports.push_back({portName, handle});
    return handle;
}

DWORD ErrorOr(DWORD fallback)
{
    const DWORD error = ::GetLastError();
    return error != ERROR_SUCCESS ? error : fallback;
}

} // namespace

namespace simspooler
{

bool IsPortDataName(const wchar_t* valueName) noexcept
{
    return valueName != nullptr && std::wstring_view(valueName).starts_with(L"ZARP:");
}

DWORD AskPortForData(const std::wstring& printerName, const std::wstring& portName,
                     const wchar_t* valueName, DWORD* type, BYTE* buffer, DWORD size, DWORD* needed)
{
    MonitorLink& link = Link();
    SimSpoolerPortMonitor monitor{};
    HANDLE port = nullptr;
    {
        const SpoolerLock lock(link.lock);
        if (!link.set)
            return ERROR_FILE_NOT_FOUND;
        monitor = link.monitor;
        port = PortHandle(link, printerName, portName);
        if (port == nullptr)
            return ErrorOr(ERROR_INVALID_PRINT_MONITOR);
    }
    DWORD returned = 0;
    if (!monitor.getPrinterDataFromPort(port, 0, const_cast<wchar_t*>(valueName), nullptr, 0,
                                        buffer, size, &returned))
        return ErrorOr(ERROR_FILE_NOT_FOUND);
    *needed = returned;
    if (type != nullptr)
        *type = REG_BINARY;
    return ERROR_SUCCESS;
}

} // namespace simspooler

extern "C"
{

    void SimSpooler_SetPortMonitor(const SimSpoolerPortMonitor* monitor)
    {
        MonitorLink& link = Link();
        std::vector<HeldPort> closing;
        SimSpoolerPortMonitor previous{};
        {
            const SpoolerLock lock(link.lock);
            closing.swap(link.ports);
            previous = link.monitor;
            link.set = monitor != nullptr;
            link.monitor = monitor != nullptr ? *monitor : SimSpoolerPortMonitor{};
        }
        for (const HeldPort& port : closing)
            previous.closePort(port.handle);
    }

    DWORD SimSpooler_OpenPortCount()
    {
        MonitorLink& link = Link();
        const SpoolerLock lock(link.lock);
        return static_cast<DWORD>(link.ports.size());
    }

} // extern "C"
