// Cleaning reminders: the printer's "Settings:Cleaning/" values and the status monitor's own copy
// of the printer's odometer, from which it chooses the cleaning code that ready and
// communication-error statuses carry. Both live on the status-monitor thread.
#pragma once

#include "core/strings/OString.h"
#include "core/strings/TextUtilities.h"
#include "portmon/Odometer.h"

#include <cstdint>
#include <memory>

class PrinterRegistry;
class PrinterStatus;

// Where cleaning counts come from; only the odometer makes this system add cleaning codes.
inline constexpr uint32_t UsageDataSourceOdometer = 2;

class CleaningReminderSettings
{
public:
    CleaningReminderSettings();

    static constexpr uint32_t DefaultReminderFrequency = 240;
    static constexpr uint32_t DefaultReminderCount = 1;

    // Reads every value through a copy of the registry; a value missing or of another size
    // takes its default and marks it (defaulted). Nothing is written back.
    void Load(const PrinterRegistry& registry);

    BoolSetting remindersEnabled;
    BoolSetting blockEnabled;       // loaded; the reminders do not use it
    DwordSetting reminderFrequency; // loaded; the reminders do not use it
    DwordSetting reminderCount;
    DwordSetting usageDataSource;
    uint64_t lastReminderTime = 0; // loaded; the reminders do not use it
};

class OdometerCache
{
public:
    static constexpr uint64_t RefreshIntervalMs = 10000;

    OdometerCache();
    ~OdometerCache();
    OdometerCache(const OdometerCache&) = delete;
    OdometerCache& operator=(const OdometerCache&) = delete;

    // Reads the printer's odometer when forced or more than ten seconds after the last read.
    void Refresh(const OString& printerName, bool force);
    // With the odometer as the usage source: counter 1 becomes the pages since the last
    // cleaning and one cleaning code is appended, even when the status holds it already. The
    // caller guards the status: the monitor's current status sits under the monitor's lock.
    void AddCleaningStatusCode(const CleaningReminderSettings& settings,
                               PrinterStatus& status) const;

private:
    uint64_t m_lastRefresh = 0;
    // An odometer never read counts no pages and no cleaning.
    std::unique_ptr<Odometer> m_odometer;
};
