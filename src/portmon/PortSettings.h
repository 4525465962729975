// A port's view of its printer's settings: the driver settings cache, bound to a copy of the
// printer's registry, which is rebound at most once a second unless forced. The cached printer
// registry is dropped when the port serves another printer.
#pragma once

#include "core/registry/DriverSettings.h"
#include "core/registry/PrinterRegistry.h"
#include "core/strings/OString.h"
#include "core/sync/OCriticalSection.h"

#include <cstdint>
#include <memory>

class PortSettings
{
public:
    static constexpr uint64_t RefreshIntervalMs = 1000;

    PortSettings();
    PortSettings(const PortSettings&) = delete;
    PortSettings& operator=(const PortSettings&) = delete;
    ~PortSettings();

    DriverSettings& Get() noexcept { return m_settings; }

    // True when the settings were rebound (and so read afresh on their next use).
    bool Refresh(const OString& printerName, bool force);
    void DropCachedRegistry();

private:
    DriverSettings m_settings;
    OCriticalSection m_cacheLock; // guards the two below
    std::unique_ptr<PrinterRegistry> m_cachedRegistry;
    uint64_t m_lastRefresh = 0;
};
