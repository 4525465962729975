/*
 * Hands the settings core a fresh copy of one kept registry object, built on first use and again
 * after a drop.
 */
#include "portmon/PortSettings.h"

#include "core/base/Clock.h"
#include "core/sync/OSynchronizer.h"

PortSettings::PortSettings() = default;
PortSettings::~PortSettings() = default;

bool PortSettings::Refresh(const OString& printerName, bool force)
{
    std::unique_ptr<PrinterRegistry> registry;
    {
        OScopedLock lock(m_cacheLock);
        const uint64_t now = Clock::Ticks();
        // The name counts only while the cache is empty, so another printer's name has no effect
        // until DropCachedRegistry has run.
        if (!m_cachedRegistry)
            m_cachedRegistry = std::make_unique<PrinterRegistry>(printerName);
        else if (!force && m_lastRefresh != 0 && now - m_lastRefresh < RefreshIntervalMs)
            return false;
        registry = std::make_unique<PrinterRegistry>(*m_cachedRegistry);
        m_lastRefresh = now;
    }
    // Installed without the cache lock: the core takes its own lock and then the machine-wide
    // registry mutex.
    registry->SetBasePath(OString("Settings:"));
    m_settings.GetCore().InstallRegistry(std::move(registry));
    return true;
}

void PortSettings::DropCachedRegistry()
{
    OScopedLock lock(m_cacheLock);
    // The empty cache alone makes the next Refresh rebind, even unforced and within the interval.
    m_cachedRegistry.reset();
}
