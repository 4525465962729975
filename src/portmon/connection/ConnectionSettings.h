// The printer settings that the connections read for themselves, through the registry bound to
// the owner's printer.
#pragma once

#include "core/strings/OString.h"
#include "core/sync/OCriticalSection.h"

#include <windows.h>

#include <cstdint>

namespace ConnectionSetting
{
inline constexpr const char* BluetoothDelayedClose = "Settings:Bluetooth Delayed Close";
inline constexpr const char* BluetoothDelayedClosePeriod =
    "Settings:Bluetooth Delayed Close Period";
inline constexpr const char* TcpDelayedClosePeriod = "Settings:TCP Port Delayed Close Period";
inline constexpr const char* RetryOnSendFailureTcp = "Global:RetryOnSendFailure_TCPIP";
} // namespace ConnectionSetting

// A one-byte value; missing or of another size reads as false.
bool ReadPrinterBool(const OString& printerName, const char* path);
// A four-byte value; missing or of another size gives the default.
DWORD ReadPrinterDword(const OString& printerName, const char* path, DWORD defaultValue);

// A delayed-close period that status polls ask for again and again: read from the registry at
// most every five seconds, and kept in between.
class DelayedClosePeriod
{
public:
    DelayedClosePeriod(const char* path, DWORD defaultMs) noexcept
        : m_path(path)
        , m_value(defaultMs)
        , m_default(defaultMs)
    {
    }

    DWORD Get(const OString& printerName);

private:
    static constexpr uint64_t kKeepMs = 5000;

    const char* const m_path;
    OCriticalSection m_lock; // guards the two below
    DWORD m_value;
    uint64_t m_readTick = 0; // 0: never read
    const DWORD m_default;
};
