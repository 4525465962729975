// Cleaning reminders on a printer of the test's own: the "Settings:Cleaning/" values as the
// printer's registry holds them, and the code that the monitor's odometer copy chooses.
#include "status/CleaningReminders.h"

#include "core/base/Clock.h"
#include "core/log/EventLogFixture.h"
#include "core/registry/PrinterRegistry.h"
#include "core/spooler/Printer.h"
#include "core/spooler/TestPrinters.h"
#include "status/PrinterStatus.h"
#include "support/StoredOdometer.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winspool.h>

#include <vector>

namespace
{

using testsupport::TestDrivers;
using testsupport::TestPrinters;

// Copies the codes in their order, duplicates included, so that a test can compare the whole list
// at once.
std::vector<unsigned long> Codes(const PrinterStatus& status)
{
    return {status.codes.begin(), status.codes.end()};
}

// The drivers are installed once for the suite, while the printer is a member and so is added anew
// for each test. Tests write values with the Store helpers, read them through Loaded and pass the
// settings to an odometer cache.
class CleaningReminders : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    // SetValue answers with the number of bytes stored, which is why the size is the expected
    // result. A failed assertion ends this helper alone; the calling test goes on.
    void Store(const char* value, const void* data, DWORD size, DWORD type = REG_BINARY)
    {
        PrinterRegistry registry(m_name);
        ASSERT_EQ(registry.SetValue(OString("Settings:Cleaning/") + value, data, size, type),
                  static_cast<int>(size))
            << value;
    }
    void StoreDword(const char* value, DWORD number) { Store(value, &number, 4, REG_DWORD); }
    void Remove(const char* value)
    {
        PrinterRegistry registry(m_name);
        registry.Delete(OString("Settings:Cleaning/") + value, false);
    }

    CleaningReminderSettings Loaded() const
    {
        CleaningReminderSettings settings;
        settings.Load(PrinterRegistry(m_name));
        return settings;
    }

    void StoreOdometer(DWORD pages, DWORD lastCleaningPages, DWORD cleaned)
    {
        testsupport::StoreOdometer(m_name, pages, lastCleaningPages, cleaned);
    }

    // The counter 1 and codes that a ready status gets from a fresh odometer copy.
    PrinterStatus ReadyWithCleaningCode(const CleaningReminderSettings& settings)
    {
        // A new cache and a forced refresh keep the ten-second limit out of the result.
        OdometerCache cache;
        cache.Refresh(m_name, true);
        PrinterStatus status(StatusCode::Ready);
        cache.AddCleaningStatusCode(settings, status);
        return status;
    }

    TestPrinters m_printers;
    // Must stay declared after m_printers, which it calls while it is initialized.
    OString m_name = m_printers.Add(L"Tarnvik Cleaning", L"LPT1:");
};

TEST_F(CleaningReminders, ValuesOfTheirOwnSizeAreTakenAndOthersFallBackToTheirDefaults)
{
    CleaningReminderSettings settings = Loaded();
    EXPECT_FALSE(settings.remindersEnabled.value);
    EXPECT_FALSE(settings.blockEnabled.value);
    EXPECT_EQ(settings.reminderFrequency.value, 240u);
    EXPECT_EQ(settings.reminderCount.value, 1u);
    EXPECT_EQ(settings.usageDataSource.value, 0u);
    EXPECT_EQ(settings.lastReminderTime, 0u);
    for (const bool defaulted :
         {settings.remindersEnabled.defaulted, settings.blockEnabled.defaulted,
          settings.reminderFrequency.defaulted, settings.reminderCount.defaulted,
          settings.usageDataSource.defaulted})
        EXPECT_TRUE(defaulted);

    const BYTE two = 2;
    Store("Reminders Enabled", &two, 1); // any non-zero byte is on
    // The first byte is 1, so a reader that ignored the size would take this for on.
    const BYTE on[] = {1, 0, 0, 0};
    Store("Block Enabled", on, 4); // a boolean is one byte
    StoreDword("Reminder Frequency", 60);
    const WORD shortCount = 5;
    Store("Reminder Count", &shortCount, 2); // a number is four bytes
    StoreDword("Usage Data Source", 2);
    // The eight bytes all differ, so a lost or swapped half would show.
    const uint64_t time = 0x0123456789ABCDEF;
    Store("Last Reminder Time", &time, 8);

    settings = Loaded();
    EXPECT_TRUE(settings.remindersEnabled.value);
    EXPECT_FALSE(settings.remindersEnabled.defaulted);
    EXPECT_FALSE(settings.blockEnabled.value);
    EXPECT_TRUE(settings.blockEnabled.defaulted);
    EXPECT_EQ(settings.reminderFrequency.value, 60u);
    EXPECT_FALSE(settings.reminderFrequency.defaulted);
    EXPECT_EQ(settings.reminderCount.value, 1u);
    EXPECT_TRUE(settings.reminderCount.defaulted);
    EXPECT_EQ(settings.usageDataSource.value, 2u);
    EXPECT_EQ(settings.lastReminderTime, time);

    // A shorter time fills the low bytes; one too long for eight bytes reads as none.
    const DWORD shortTime = 0x89ABCDEF;
    // Replaces the eight-byte time above; the high half must come out as 0 and not as the earlier
    // 0x01234567.
    Store("Last Reminder Time", &shortTime, 4);
    EXPECT_EQ(Loaded().lastReminderTime, 0x89ABCDEFu);
    const BYTE longTime[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    Store("Last Reminder Time", longTime, 9);
    EXPECT_EQ(Loaded().lastReminderTime, 0u);
}

TEST_F(CleaningReminders, TheCodeFollowsThePagesSinceTheLastCleaning)
{
    StoreDword("Usage Data Source", 2);
    struct Case
    {
        DWORD pages;
        DWORD lastCleaning;
        DWORD cleaned;
        DWORD reminderCount; // 0: not stored
        uint32_t code;
        uint32_t since;
    };
    // The pages since the cleaning are pages minus lastCleaning, and a cleaning is due once they
    // reach the count: 1000 - 900 = 100 is due at 100 but not at 101, where the cleaned flag picks
    // between Cleaned and NeverCleaned. In the last case 5 - 10 gives 0xFFFFFFFB in 32 bits, well
    // above 100.
    const Case cases[] = {
        {1000, 900, 0, 100, StatusCode::CleaningDue, 100},
        {1000, 900, 1, 101, StatusCode::Cleaned, 100},
        {1000, 900, 0, 101, StatusCode::NeverCleaned, 100},
        {1, 0, 1, 0, StatusCode::CleaningDue, 1}, // the default count is one page
        {0, 0, 1, 0, StatusCode::Cleaned, 0},
        // A counter below the last cleaning's count wraps round: far past due.
        {5, 10, 1, 100, StatusCode::CleaningDue, 0xFFFFFFFB},
    };
    for (const auto& c : cases)
    {
        StoreOdometer(c.pages, c.lastCleaning, c.cleaned);
        // Counts stay in the registry from case to case. Without the removal, the case with one
        // page would still see 101 and report Cleaned.
        if (c.reminderCount != 0)
            StoreDword("Reminder Count", c.reminderCount);
        else
            Remove("Reminder Count");
        const PrinterStatus status = ReadyWithCleaningCode(Loaded());
        EXPECT_EQ(Codes(status), (std::vector<unsigned long>{StatusCode::Ready, c.code}))
            << c.pages << " pages";
        EXPECT_EQ(status.counter1, c.since) << c.pages << " pages";
    }
}

TEST_F(CleaningReminders, OnlyTheOdometerAsUsageSourceAddsACode)
{
    // With source 2 these 1000 pages would be past the default count of one, so a missing code is
    // due to the source alone.
    StoreOdometer(1000, 0, 1);
    for (const DWORD source : {0u, 1u, 3u})
    {
        StoreDword("Usage Data Source", source);
        OdometerCache cache;
        cache.Refresh(m_name, true);
        PrinterStatus status(StatusCode::Ready);
        status.counter1 = 7;
        cache.AddCleaningStatusCode(Loaded(), status);
        EXPECT_EQ(Codes(status), std::vector<unsigned long>{StatusCode::Ready}) << source;
        EXPECT_EQ(status.counter1, 7u) << source;
    }
}

TEST_F(CleaningReminders, AnOdometerNeverReadCountsNoPagesAndNoCleaning)
{
    StoreDword("Usage Data Source", 2);
    StoreOdometer(1000, 0, 1);
    // Never refreshed, so the 1000 pages and the cleaning stored above must not show: 0 pages stay
    // below the default count of one, and without a known cleaning the code is NeverCleaned.
    const OdometerCache unread;
    PrinterStatus status(StatusCode::CommunicationError);
    status.AddCode(StatusCode::NeverCleaned);
    unread.AddCleaningStatusCode(Loaded(), status);
    // Appended even when the status holds it already.
    EXPECT_EQ(Codes(status),
              (std::vector<unsigned long>{StatusCode::CommunicationError, StatusCode::NeverCleaned,
                                          StatusCode::NeverCleaned}));
    EXPECT_EQ(status.counter1, 0u);
}

TEST_F(CleaningReminders, TheOdometerIsReadAtMostEveryTenSecondsUnlessForced)
{
    testsupport::ManualClock clock;
    const Clock::Override useClock(clock);
    StoreDword("Usage Data Source", 2);
    // Far above the pages used here, so no reminder falls due and the test can look at the counter
    // alone.
    StoreDword("Reminder Count", 1000000);
    const CleaningReminderSettings settings = Loaded();
    OdometerCache cache;
    // Shows which odometer copy the cache holds: with the last cleaning at 0, counter 1 equals the
    // pages of that copy.
    const auto since = [&] {
        PrinterStatus status(StatusCode::Ready);
        cache.AddCleaningStatusCode(settings, status);
        return status.counter1;
    };

    StoreOdometer(10, 0, 0);
    cache.Refresh(m_name, false); // never read before
    EXPECT_EQ(since(), 10u);

    // The registry has 20 from here on, but the copy taken at the start still answers after 5000
    // and 10000 ms and gives way at 10001.
    StoreOdometer(20, 0, 0);
    clock.Advance(5000);
    cache.Refresh(m_name, false);
    EXPECT_EQ(since(), 10u);
    clock.Advance(5000); // ten seconds are not more than ten seconds
    cache.Refresh(m_name, false);
    EXPECT_EQ(since(), 10u);
    clock.Advance(1);
    cache.Refresh(m_name, false);
    EXPECT_EQ(since(), 20u);

    StoreOdometer(30, 0, 0);
    cache.Refresh(m_name, true);
    EXPECT_EQ(since(), 30u);

    // A printer that cannot be opened keeps the copy and still waits out the interval.
    clock.Advance(20000);
    StoreOdometer(40, 0, 0);
    // More than ten seconds have passed, so this call does try, fails and restarts the interval.
    // The next refresh comes 5000 ms later and is skipped; counted from the last successful read
    // it would be 25000 ms and would fetch 40.
    cache.Refresh(L"Tarnvik no such printer", false);
    EXPECT_EQ(since(), 30u);
    clock.Advance(5000);
    cache.Refresh(m_name, false);
    EXPECT_EQ(since(), 30u);
}

} // namespace
