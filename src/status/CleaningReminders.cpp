#include "status/CleaningReminders.h"

CleaningReminderSettings::CleaningReminderSettings()
{
    remindersEnabled.SetKey("Settings:Cleaning/Reminders Enabled");
    blockEnabled.SetKey("Settings:Cleaning/Block Enabled");
    reminderFrequency.SetKey("Settings:Cleaning/Reminder Frequency");
    reminderCount.SetKey("Settings:Cleaning/Reminder Count");
    usageDataSource.SetKey("Settings:Cleaning/Usage Data Source");
}

OdometerCache::OdometerCache() = default;

OdometerCache::~OdometerCache() = default;
