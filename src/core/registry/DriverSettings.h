// DriverSettings: a port's cached, typed view of its printer's settings (the values below
// "Settings:"). A setting is read from the registry the first time it is asked for and served
// from the cache afterwards, so the write path and the status monitor may ask as often as they
// like. Only installing a fresh registry empties the cache; the registry is never written here.
#pragma once

#include "core/containers/OPropertySet.h"
#include "core/registry/ORegistry.h"
#include "core/registry/PrinterRegistry.h"
#include "core/strings/OString.h"
#include "core/sync/OCriticalSection.h"
#include "core/sync/OSynchronizer.h"

#include <cstdint>
#include <memory>

// Settings read through the cache, relative to "Settings:".
namespace DriverSetting
{
inline constexpr const char* PrintCodeRecording = "Logging/Print Code Recording";
inline constexpr const char* LoggingDirectory = "Logging/Directory";
inline constexpr const char* OverwriteFiles = "Logging/Overwrite Files";
inline constexpr const char* StatusMonitoringMode = "Status/Status Monitoring Mode";
inline constexpr const char* VerifyJobComplete = "Status/Verify Job Complete";
inline constexpr const char* VerifyPageComplete = "Status/Verify Page Complete";
inline constexpr const char* AdvancedStatusComment = "Status/Advanced Status Comment";
inline constexpr const char* SendTimeout = "Status/Send Timeout";
inline constexpr const char* ResponseTimeout = "Status/Response Timeout";
inline constexpr const char* ActivePollingInterval = "Status/Active Polling Interval";
inline constexpr const char* IdlePollingInterval = "Status/Idle Polling Interval";
} // namespace DriverSetting

// The cache itself: each setting's value under its name, and "<name>:Loaded" once it has been
// read or overridden. Every operation holds the core lock for its whole length.
class DriverSettingsCore : private OPropertySet
{
public:
    DriverSettingsCore() = default;
    ~DriverSettingsCore() override;

    // Replaces the registry (usually a copy of the port's printer registry whose base path is
    // "Settings:") and forgets every cached value and override. registryMutex is the
    // machine-wide lock of printer settings, held around each registry read; it must live as
    // long as the registry (it is usually the registry's own mutex).
    void InstallRegistry(std::unique_ptr<ORegistry> registry, OSynchronizer& registryMutex);
    // The usual case: a printer registry, read under its own machine-wide mutex.
    void InstallRegistry(std::unique_ptr<PrinterRegistry> registry);

    OString GetString(const OString& name, const OString& defaultText);
    uint32_t GetDword(const OString& name, uint32_t defaultValue);
    // A one-byte value that is not 0; the default only serves before a registry is installed.
    bool GetBool(const OString& name, bool defaultValue);
    // Serves value from the cache alone until the next installation of a registry.
    void Override(const OString& name, uint32_t value);

private:
    bool IsLoaded(const OString& name);
    void Store(const OString& name, const OString& value);
    template <typename Read>
    auto ReadOnce(const OString& name, Read read);

    std::unique_ptr<ORegistry> m_registry;
    OSynchronizer* m_registryMutex = nullptr;
    OCriticalSection m_lock;
};

class DriverSettings
{
public:
    explicit DriverSettings(uint32_t defaultMonitoringMode = 0);
    DriverSettings(const DriverSettings&) = delete;
    DriverSettings& operator=(const DriverSettings&) = delete;
    virtual ~DriverSettings();

    DriverSettingsCore& GetCore() noexcept { return *m_core; }
    void SetDefaultMonitoringMode(uint32_t mode) noexcept { m_defaultMonitoringMode = mode; }

    bool GetPrintCodeRecording();
    OString GetLoggingDirectory();
    // 0 to 3 as stored; anything else, or nothing, gives the default monitoring mode.
    uint32_t GetStatusMonitoringMode();
    void ClearStatusMonitoringMode();
    // For a job whose connection the status module cannot watch: no monitoring and no page or
    // job verification, in the cache alone.
    void DisableStatusVerification(bool statusMonitoringServesJob);

private:
    std::unique_ptr<DriverSettingsCore> m_core;
    uint32_t m_defaultMonitoringMode;
};
