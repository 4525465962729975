// What the port's clients tell the monitor through the "/state" and "/cleaning" elements: that
// they are watching the status, which keeps the monitor polling in mode 1, and that the
// cleaning settings changed, which the next turn reloads.
#include "status/StatusMonitor.h"

#include "core/base/Clock.h"
#include "core/registry/PrinterRegistry.h"
#include "core/sync/OSynchronizer.h"
#include "portmon/PortContext.h"

#include <utility>

void StatusMonitor::StampClientStatusRead() noexcept
{
    // A plain stamp: the monitor's thread only compares it with the time of its turn.
    m_lastClientStatusRead = Clock::Ticks();
}

PrinterStatus StatusMonitor::ReadStatusForClient()
{
    // A monitor that never finishes its set-up still answers, with what it holds.
    WaitForMonitorInterfaceInitialization();
    StampClientStatusRead();
    return GetPrinterStatus();
}

void StatusMonitor::InvalidateCleaningSettings()
{
    OScopedLock lock(m_settingsLock);
    m_settingsChanged = true;
}

bool StatusMonitor::CheckSettingsChanged()
{
    {
        OScopedLock lock(m_settingsLock);
        if (!std::exchange(m_settingsChanged, false))
            return false;
    }
    // The settings lock guards only the flag; the reload opens the printer without it.
    m_cleaning.Load(PrinterRegistry(m_port->GetPrinterName()));
    return true;
}

void StatusMonitor::UseParsedStatus(const PrinterStatus& status, bool bidirectional)
{
    {
        OScopedLock lock(m_statusLock);
        m_currentStatus = status;
    }
    m_statusParsed = true;
    m_bidirectional = bidirectional;
}
