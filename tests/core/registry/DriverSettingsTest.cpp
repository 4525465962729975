/*
 * Checks how driver settings travel from the registry through the core's cache to the caller. The
 * first read of a setting takes the lock and asks the installed registry; later reads are answered
 * from memory until another registry is installed. The tests therefore write values through
 * separate registry objects on the same test key and install again when a change should be seen.
 * Counting locks make the registry reads visible, first with one thread and at the end with
 * several at once.
 */
#include "core/registry/DriverSettings.h"

#include "core/registry/RegistryTestKey.h"

#include <gmock/gmock.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// Stands in for the machine-wide settings mutex and tells how often the registry was read.
class CountingLock : public OSynchronizer
{
public:
    // Grants the lock to whoever asks and never blocks. The plain counters suit tests with a
    // single thread; the threaded test below has its own class with atomics.
    LockResult Lock() override
    {
        ++locks;
        held = true;
        return LockResult::Acquired;
    }
    void Unlock() override { held = false; }

    int locks = 0;
    bool held = false;
};

class DriverSettingsTest : public ::testing::Test
{
protected:
    DriverSettingsTest() { Install(); }

    // As the port context's refresh does it: a fresh registry whose base is the settings key.
    void Install()
    {
        auto registry = std::make_unique<ORegistry>();
        registry->SetBasePath(m_key.Path());
        // Hands the registry over to the core, which then forgets the values it has read, so a
        // test calls Install() again to have changed values picked up.
        m_settings.GetCore().InstallRegistry(std::move(registry), m_lock);
    }

    // Writes through a registry object of its own, so the values cached in m_settings stay as they
    // are. SetValue reports the number of bytes written. A failed ASSERT leaves this helper but
    // not the test that called it.
    void Write(const OString& name, const void* data, DWORD size, DWORD type = REG_BINARY)
    {
        ORegistry registry;
        registry.SetBasePath(m_key.Path());
        ASSERT_EQ(registry.SetValue(name, data, size, type), static_cast<int>(size));
    }
    void WriteDword(const OString& name, DWORD value)
    {
        Write(name, &value, sizeof(value), REG_DWORD);
    }

    RegistryTestKey m_key{L"DriverSettings"};
    // The core keeps using this object after Install, so it is declared before m_settings and
    // destroyed after it.
    CountingLock m_lock;
    DriverSettings m_settings{0};
};

TEST_F(DriverSettingsTest, ASettingIsReadOnceUnderTheSettingsMutex)
{
    WriteDword(DriverSetting::ResponseTimeout, 1234);
    DriverSettingsCore& core = m_settings.GetCore();
    EXPECT_EQ(core.GetDword(DriverSetting::ResponseTimeout, 30000), 1234u);
    EXPECT_EQ(m_lock.locks, 1);
    EXPECT_FALSE(m_lock.held);

    // The registry now holds 99, but the cached 1234 is returned until Install brings in a new
    // registry; then the lock count goes from 1 to 2.
    WriteDword(DriverSetting::ResponseTimeout, 99);
    EXPECT_EQ(core.GetDword(DriverSetting::ResponseTimeout, 30000), 1234u)
        << "the registry is not asked again";
    EXPECT_EQ(m_lock.locks, 1);

    Install();
    EXPECT_EQ(core.GetDword(DriverSetting::ResponseTimeout, 30000), 99u);
    EXPECT_EQ(m_lock.locks, 2);
}

TEST_F(DriverSettingsTest, AMissingSettingKeepsTheDefaultOfItsFirstRead)
{
    DriverSettingsCore& core = m_settings.GetCore();
    EXPECT_EQ(core.GetDword(DriverSetting::SendTimeout, 30000), 30000u);
    // The first read found nothing and cached its default, so 5 is ignored; the empty string below
    // is remembered in the same way.
    EXPECT_EQ(core.GetDword(DriverSetting::SendTimeout, 5), 30000u);
    EXPECT_STREQ(core.GetString(DriverSetting::LoggingDirectory, L"").GetWideText(), L"");
    EXPECT_STREQ(core.GetString(DriverSetting::LoggingDirectory, L"C:\\Other").GetWideText(), L"");
}

TEST_F(DriverSettingsTest, ValuesOfTheWrongSizeCountAsMissing)
{
    const unsigned char two = 2;
    const DWORD four = 1;
    const unsigned char oneByte = 3;
    const uint64_t eight = 2;
    Write(DriverSetting::VerifyPageComplete, &two, 1);
    WriteDword(DriverSetting::VerifyJobComplete, four);
    Write(DriverSetting::IdlePollingInterval, &oneByte, 1);
    Write(DriverSetting::SendTimeout, &eight, sizeof(eight));
    WriteDword(DriverSetting::ResponseTimeout, 0x80000000u);

    DriverSettingsCore& core = m_settings.GetCore();
    EXPECT_TRUE(core.GetBool(DriverSetting::VerifyPageComplete, false));
    EXPECT_FALSE(core.GetBool(DriverSetting::VerifyJobComplete, true));
    // A DWORD read accepts neither one byte nor eight; both give the caller's default.
    EXPECT_EQ(core.GetDword(DriverSetting::IdlePollingInterval, 5000), 5000u);
    EXPECT_EQ(core.GetDword(DriverSetting::SendTimeout, 30000), 30000u);
    // Pass one reads the timeout from the registry, pass two from the cache; the top bit must
    // survive both.
    for (int read = 0; read < 2; ++read)
    {
        EXPECT_EQ(core.GetDword(DriverSetting::ResponseTimeout, 1), 0x80000000u);
        EXPECT_TRUE(core.GetBool(DriverSetting::VerifyPageComplete, false));
    }
}

TEST_F(DriverSettingsTest, MonitoringModeOutsideItsRangeGivesTheDefault)
{
    m_settings.SetDefaultMonitoringMode(1);
    WriteDword(DriverSetting::StatusMonitoringMode, 7);
    // 7 is not clamped to the nearest mode but replaced by the default of 1.
    EXPECT_EQ(m_settings.GetStatusMonitoringMode(), 1u);

    WriteDword(DriverSetting::StatusMonitoringMode, 2);
    Install();
    EXPECT_EQ(m_settings.GetStatusMonitoringMode(), 2u);
}

TEST_F(DriverSettingsTest, OverridesLastUntilTheNextRegistryAndNeverWrite)
{
    WriteDword(DriverSetting::StatusMonitoringMode, 2);
    const unsigned char on = 1;
    Write(DriverSetting::VerifyJobComplete, &on, 1);
    Write(DriverSetting::VerifyPageComplete, &on, 1);
    DriverSettingsCore& core = m_settings.GetCore();

    m_settings.DisableStatusVerification(true);
    EXPECT_EQ(m_settings.GetStatusMonitoringMode(), 2u);

    // The argument false replaces the cached mode 2 with 0 and both verify settings with false;
    // true, above, left the mode alone.
    m_settings.DisableStatusVerification(false);
    EXPECT_EQ(m_settings.GetStatusMonitoringMode(), 0u);
    EXPECT_FALSE(core.GetBool(DriverSetting::VerifyJobComplete, false));
    EXPECT_FALSE(core.GetBool(DriverSetting::VerifyPageComplete, false));

    // Reading 2 and true again shows that the overrides lived in memory and left the registry
    // untouched.
    Install();
    EXPECT_EQ(m_settings.GetStatusMonitoringMode(), 2u);
    EXPECT_TRUE(core.GetBool(DriverSetting::VerifyJobComplete, false));
}

TEST(DriverSettingsWithoutRegistry, ReadsGiveTheCallersDefaultAndCacheNothing)
{
    const RegistryTestKey key(L"DriverSettingsLate");
    DriverSettings settings(0);
    DriverSettingsCore& core = settings.GetCore();
    EXPECT_EQ(settings.GetStatusMonitoringMode(), 0u);
    EXPECT_EQ(core.GetDword(DriverSetting::SendTimeout, 30000), 30000u);
    EXPECT_TRUE(core.GetBool(DriverSetting::AdvancedStatusComment, true));
    EXPECT_STREQ(core.GetString(DriverSetting::LoggingDirectory, L"dflt").GetWideText(), L"dflt");

    ORegistry writer;
    writer.SetBasePath(key.Path());
    const DWORD mode = 3;
    ASSERT_EQ(writer.SetValue(DriverSetting::StatusMonitoringMode, &mode, 4, REG_DWORD), 4);
    CountingLock lock;
    auto registry = std::make_unique<ORegistry>();
    registry->SetBasePath(key.Path());
    core.InstallRegistry(std::move(registry), lock);
    EXPECT_EQ(settings.GetStatusMonitoringMode(), 3u);
}
} // namespace

namespace
{
TEST(DriverSettingsWithPrinterRegistry, ReadsThroughTheInstalledPrinterRegistry)
{
    const RegistryTestKey key(L"DriverSettingsPrinter");
    ORegistry writer;
    writer.SetBasePath(key.Path());
    const DWORD mode = 2;
    ASSERT_EQ(writer.SetValue(DriverSetting::StatusMonitoringMode, &mode, 4, REG_DWORD), 4);

    // The port context installs a copy whose base is "Settings:"; a test key stands in for it.
    auto registry = std::make_unique<PrinterRegistry>(OString(L"No Such Printer"));
    // With this base the settings come from the test key, so the printer named above need not
    // exist.
    registry->SetBasePath(key.Path());
    DriverSettings settings(0);
    settings.GetCore().InstallRegistry(std::move(registry));
    EXPECT_EQ(settings.GetStatusMonitoringMode(), 2u);
}
} // namespace

namespace
{
// The settings mutex as several threads meet it: counts the registry reads, and any two that
// overlap, which the core lock must rule out. Giving up the processor while the first read is
// under way lets the other callers run into it.
class SharedCountingLock : public OSynchronizer
{
public:
    LockResult Lock() override
    {
        // exchange returns the earlier value: true means another caller is between Lock and
        // Unlock. This lock does not block, it just records the overlap, so keeping callers apart
        // is left to the core.
        if (held.exchange(true))
            ++overlaps;
        ++locks;
        ::SwitchToThread();
        return LockResult::Acquired;
    }
    void Unlock() override { held = false; }

    std::atomic<int> locks{0};
    std::atomic<int> overlaps{0};
    std::atomic<bool> held{false};
};

// The spooler threads, the status-monitor thread and the web server's threads ask at once: each
// setting is still read from the registry once, and every caller gets what the registry holds.
TEST(DriverSettingsThreads, CallersAskingAtOnceShareOneReadOfEachSetting)
{
    const RegistryTestKey key(L"DriverSettingsThreads");
    ORegistry writer;
    writer.SetBasePath(key.Path());
    const DWORD mode = 2;
    const DWORD timeout = 4321;
    ASSERT_EQ(writer.SetValue(DriverSetting::StatusMonitoringMode, &mode, 4, REG_DWORD), 4);
    ASSERT_EQ(writer.SetValue(DriverSetting::ResponseTimeout, &timeout, 4, REG_DWORD), 4);
    ASSERT_TRUE(writer.SetString(DriverSetting::LoggingDirectory, L"C:\\Logs"));

    SharedCountingLock lock;
    DriverSettings settings(0);
    auto registry = std::make_unique<ORegistry>();
    registry->SetBasePath(key.Path());
    settings.GetCore().InstallRegistry(std::move(registry), lock);

    // Manual reset and initially unset: one SetEvent releases all waiting callers, and a thread
    // that arrives late passes straight through.
    const UniqueKernelHandle start(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(start);
    std::atomic<int> wrong{0};
    constexpr int kCallers = 6;
    std::vector<std::thread> callers;
    callers.reserve(kCallers);
    for (int i = 0; i < kCallers; ++i)
    {
        callers.emplace_back([&] {
            ::WaitForSingleObject(start.get(), INFINITE);
            for (int round = 0; round < 200; ++round)
            {
                const bool right =
                    settings.GetStatusMonitoringMode() == mode &&
                    settings.GetCore().GetDword(DriverSetting::ResponseTimeout, 30000) == timeout &&
                    settings.GetLoggingDirectory() == OString(L"C:\\Logs");
                if (!right)
                    ++wrong;
            }
        });
    }
    ::SetEvent(start.get());
    // The threads use locals by reference, so they must end before those go out of scope and
    // before the counters are judged.
    for (std::thread& caller : callers)
        caller.join();

    EXPECT_EQ(wrong.load(), 0);
    // Six callers with 200 rounds of three settings make 3600 requests, yet the lock is taken
    // three times.
    EXPECT_EQ(lock.locks.load(), 3) << "one registry read per setting";
    EXPECT_EQ(lock.overlaps.load(), 0);
}
} // namespace
