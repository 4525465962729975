#include "portmon/connection/ConnectionSettings.h"

#include "core/base/Clock.h"
#include "core/registry/PrinterRegistry.h"
#include "core/sync/OSynchronizer.h"

bool ReadPrinterBool(const OString& printerName, const char* path)
{
    BYTE value = 0;
    PrinterRegistry registry(printerName);
    return registry.QueryValue(OString(path), &value, sizeof(value)) == sizeof(value) && value != 0;
}

DWORD ReadPrinterDword(const OString& printerName, const char* path, DWORD defaultValue)
{
    DWORD value = 0;
    PrinterRegistry registry(printerName);
    return registry.QueryValue(OString(path), &value, sizeof(value)) == sizeof(value)
               ? value
               : defaultValue;
}

DWORD DelayedClosePeriod::Get(const OString& printerName)
{
    const OScopedLock<OCriticalSection> hold(m_lock);
    const uint64_t now = Clock::Ticks();
    if (m_readTick != 0 && now - m_readTick < kKeepMs)
        return m_value;
    m_value = ReadPrinterDword(printerName, m_path, m_default);
    m_readTick = now;
    return m_value;
}
