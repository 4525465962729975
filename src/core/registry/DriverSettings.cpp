#include "core/registry/DriverSettings.h"

#include <utility>

namespace
{
constexpr uint32_t kHighestMonitoringMode = 3;

OString LoadedEntry(const OString& name)
{
    return name + ":Loaded";
}
} // namespace

DriverSettingsCore::~DriverSettingsCore() = default;

void DriverSettingsCore::InstallRegistry(std::unique_ptr<ORegistry> registry,
                                         OSynchronizer& registryMutex)
{
    const OScopedLock lock(m_lock);
    m_registry = std::move(registry);
    m_registryMutex = &registryMutex;
    Clear();
}

void DriverSettingsCore::InstallRegistry(std::unique_ptr<PrinterRegistry> registry)
{
    OSynchronizer& registryMutex = registry->GetMutex();
    InstallRegistry(std::move(registry), registryMutex);
}

bool DriverSettingsCore::IsLoaded(const OString& name)
{
    return GetInt(LoadedEntry(name), 0) != 0;
}

void DriverSettingsCore::Store(const OString& name, const OString& value)
{
    SetString(name, value);
    SetString(LoadedEntry(name), "1");
}

// Reads a setting through the registry once and caches the text that read gives. Called under
// the core lock with a registry installed; the machine-wide mutex comes second, always.
template <typename Read>
auto DriverSettingsCore::ReadOnce(const OString& name, Read read)
{
    const OScopedLock settingsLock(*m_registryMutex);
    auto [value, text] = read(*m_registry);
    Store(name, text);
    return value;
}

OString DriverSettingsCore::GetString(const OString& name, const OString& defaultText)
{
    const OScopedLock lock(m_lock);
    if (IsLoaded(name))
    {
        const OString* cached = FindString(name);
        return cached ? *cached : OString();
    }
    // A port that has not started a job yet has no registry; its callers still need an answer.
    if (!m_registry)
        return defaultText;
    return ReadOnce(name, [&](ORegistry& registry) {
        OString text = registry.GetString(name, defaultText);
        return std::pair{text, text};
    });
}

uint32_t DriverSettingsCore::GetDword(const OString& name, uint32_t defaultValue)
{
    const OScopedLock lock(m_lock);
    if (IsLoaded(name))
        return static_cast<uint32_t>(GetInt(name, static_cast<int>(defaultValue)));
    if (!m_registry)
        return defaultValue;
    return ReadOnce(name, [&](ORegistry& registry) {
        uint32_t number = 0;
        // A number is exactly four bytes; a value of any other size counts as missing.
        if (registry.QueryValue(name, &number, sizeof(number)) != sizeof(number))
            number = defaultValue;
        // Kept as signed decimal text, so the largest numbers come back exactly.
        return std::pair{number, OStringFromInt(static_cast<int>(number))};
    });
}

bool DriverSettingsCore::GetBool(const OString& name, bool defaultValue)
{
    const OScopedLock lock(m_lock);
    if (IsLoaded(name))
        return GetInt(name, 0) != 0;
    if (!m_registry)
        return defaultValue;
    return ReadOnce(name, [&](ORegistry& registry) {
        // A boolean is exactly one byte; a four-byte value reads as false, as drivers expect.
        unsigned char byte = 0;
        const bool value = registry.QueryValue(name, &byte, sizeof(byte)) == 1 && byte != 0;
        return std::pair{value, OString(value ? "1" : "0")};
    });
}

void DriverSettingsCore::Override(const OString& name, uint32_t value)
{
    const OScopedLock lock(m_lock);
    Store(name, OStringFromInt(static_cast<int>(value)));
}

DriverSettings::DriverSettings(uint32_t defaultMonitoringMode)
    : m_core(std::make_unique<DriverSettingsCore>())
    , m_defaultMonitoringMode(defaultMonitoringMode)
{
}

DriverSettings::~DriverSettings() = default;

bool DriverSettings::GetPrintCodeRecording()
{
    return m_core->GetBool(DriverSetting::PrintCodeRecording, false);
}

OString DriverSettings::GetLoggingDirectory()
{
    return m_core->GetString(DriverSetting::LoggingDirectory, OString());
}

uint32_t DriverSettings::GetStatusMonitoringMode()
{
    const uint32_t mode =
        m_core->GetDword(DriverSetting::StatusMonitoringMode, m_defaultMonitoringMode);
    return mode <= kHighestMonitoringMode ? mode : m_defaultMonitoringMode;
}

void DriverSettings::ClearStatusMonitoringMode()
{
    m_core->Override(DriverSetting::StatusMonitoringMode, 0);
}

void DriverSettings::DisableStatusVerification(bool statusMonitoringServesJob)
{
    if (statusMonitoringServesJob)
        return;
    ClearStatusMonitoringMode();
    m_core->Override(DriverSetting::VerifyJobComplete, 0);
    m_core->Override(DriverSetting::VerifyPageComplete, 0);
}
