#include "status/CleaningReminders.h"

#include "core/base/Clock.h"
#include "core/registry/PrinterRegistry.h"
#include "core/spooler/Printer.h"
#include "status/PrinterStatus.h"
#include "status/StatusCode.h"

#include <new>

namespace
{

constexpr char LastReminderTimeKey[] = "Settings:Cleaning/Last Reminder Time";

// A setting keeps the stored value only when it has exactly the setting's size; a value of
// another size is as good as missing.
void LoadBool(PrinterRegistry& registry, BoolSetting& setting)
{
    if (!setting.keySet)
        return;
    BYTE byte = 0;
    const bool read = registry.QueryValue(setting.key, &byte, sizeof byte) == sizeof byte;
    setting.value = read && byte != 0;
    setting.defaulted = !read;
}

void LoadDword(PrinterRegistry& registry, DwordSetting& setting, uint32_t defaultValue)
{
    if (!setting.keySet)
        return;
    uint32_t value = 0;
    const bool read = registry.QueryValue(setting.key, &value, sizeof value) == sizeof value;
    setting.value = read ? value : defaultValue;
    setting.defaulted = !read;
}

} // namespace

CleaningReminderSettings::CleaningReminderSettings()
{
    remindersEnabled.SetKey("Settings:Cleaning/Reminders Enabled");
    blockEnabled.SetKey("Settings:Cleaning/Block Enabled");
    reminderFrequency.SetKey("Settings:Cleaning/Reminder Frequency");
    reminderCount.SetKey("Settings:Cleaning/Reminder Count");
    usageDataSource.SetKey("Settings:Cleaning/Usage Data Source");
}

void CleaningReminderSettings::Load(const PrinterRegistry& registry)
{
    PrinterRegistry reader(registry);

    // Up to eight bytes; a shorter value fills the low bytes.
    uint64_t time = 0;
    if (reader.QueryValue(OString(LastReminderTimeKey), &time, sizeof time) < 1)
        time = 0;
    lastReminderTime = time;

    LoadBool(reader, remindersEnabled);
    LoadDword(reader, reminderFrequency, DefaultReminderFrequency);
    LoadBool(reader, blockEnabled);
    LoadDword(reader, reminderCount, DefaultReminderCount);
    LoadDword(reader, usageDataSource, 0);
}

OdometerCache::OdometerCache()
    : m_odometer(std::make_unique<Odometer>())
{
}

OdometerCache::~OdometerCache() = default;

void OdometerCache::Refresh(const OString& printerName, bool force)
{
    const uint64_t now = Clock::Ticks();
    if (!force && now - m_lastRefresh <= RefreshIntervalMs)
        return;
    if (const Printer printer = Printer::Open(printerName))
        m_odometer->Load(printer.Handle());
    // A printer that cannot be opened is tried again only after the interval.
    m_lastRefresh = now;
}

void OdometerCache::AddCleaningStatusCode(const CleaningReminderSettings& settings,
                                          PrinterStatus& status) const
{
    if (settings.usageDataSource.value != UsageDataSourceOdometer)
        return;
    const Odometer::Figures figures = m_odometer->GetFigures();
    // Unsigned: a counter reset below the last cleaning's count wraps and makes cleaning due.
    const uint32_t since = figures.pages - figures.lastCleaningPages;
    uint32_t code = StatusCode::NeverCleaned;
    if (since >= settings.reminderCount.value)
        code = StatusCode::CleaningDue;
    else if (figures.hasBeenCleaned != 0)
        code = StatusCode::Cleaned;
    status.counter1 = since;
    if (status.codes.Add(code) < 0)
        throw std::bad_alloc();
}
