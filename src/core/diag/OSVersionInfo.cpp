#include "core/diag/OSVersionInfo.h"

#include "core/sync/OCriticalSection.h"
#include "core/sync/OSynchronizer.h"

#include <atomic>

namespace
{

// Suite bits of the extended version record.
namespace Suite
{
constexpr WORD Enterprise = 0x0002;
constexpr WORD Embedded = 0x0040;
constexpr WORD Datacenter = 0x0080;
constexpr WORD Personal = 0x0200;
constexpr WORD Blade = 0x0400;
} // namespace Suite

// GetSystemMetrics indexes that name editions of Windows XP and Server 2003.
namespace Metric
{
constexpr int TabletPc = 86;
constexpr int MediaCenter = 87;
constexpr int Starter = 88;
constexpr int ServerR2 = 89;
} // namespace Metric

constexpr DWORD kFirstWindows11Build = 22000;

struct ServerBuildName
{
    DWORD build;
    const char* name;
};

constexpr ServerBuildName kServer10Names[] = {
    {14393, "Windows Server 2016"},
    {17763, "Windows Server 2019"},
};

struct VersionName
{
    DWORD major;
    DWORD minor;
    const char* workstation;
    const char* server;
};

constexpr VersionName kVersionNames[] = {
    {6, 3, "Windows 8.1", "Windows Server 2012 R2"},
    {6, 2, "Windows 8", "Windows Server 2012"},
    {6, 1, "Windows 7", "Windows Server 2008 R2"},
    {6, 0, "Windows Vista", "Windows Server 2008"},
    {5, 2, "Windows Server 2003", "Windows Server 2003"},
    {5, 1, "Windows XP", "Windows XP"},
    {5, 0, "Windows 2000", "Windows 2000"},
};

bool IsServer(BYTE productType)
{
    return productType == static_cast<BYTE>(ProductType::DomainController) ||
           productType == static_cast<BYTE>(ProductType::Server);
}

OString NameOfWindows10(const OSVERSIONINFOEXW& version)
{
    if (!IsServer(version.wProductType))
        return version.dwBuildNumber < kFirstWindows11Build ? "Windows 10" : "Windows 11";
    for (const ServerBuildName& server : kServer10Names)
    {
        if (server.build == version.dwBuildNumber)
            return server.name;
    }
    return "Unknown Version of Windows Server";
}

OString NameOf(const OSVERSIONINFOEXW& version)
{
    if (version.dwMajorVersion == 10 && version.dwMinorVersion == 0)
        return NameOfWindows10(version);
    for (const VersionName& known : kVersionNames)
    {
        if (known.major == version.dwMajorVersion && known.minor == version.dwMinorVersion)
            return IsServer(version.wProductType) ? known.server : known.workstation;
    }
    OString name;
    name.Format("Windows %lu.%lu", version.dwMajorVersion, version.dwMinorVersion);
    return name;
}

bool Has(const OSVERSIONINFOEXW& version, WORD suite)
{
    return (version.wSuiteMask & suite) != 0;
}

OString WorkstationEdition(const OSVERSIONINFOEXW& version, SystemMetricFunction metric)
{
    const bool isXp = version.dwMajorVersion == 5 && version.dwMinorVersion == 1;
    if (!isXp)
        return Has(version, Suite::Personal) ? "Home Edition" : "Professional";
    // The XP editions that the metrics name override the suite's answer.
    if (metric(Metric::MediaCenter) != 0)
        return "Media Center";
    if (metric(Metric::Starter) != 0)
        return "Starter Edition";
    if (metric(Metric::TabletPc) != 0)
        return "Tablet PC Edition";
    if (Has(version, Suite::Personal))
        return "Home Edition";
    return Has(version, Suite::Embedded) ? "Embedded" : "Professional";
}

OString ServerEdition(const OSVERSIONINFOEXW& version, SystemMetricFunction metric)
{
    if (version.dwMajorVersion == 6)
    {
        if (Has(version, Suite::Datacenter))
            return "Datacenter Edition";
        return Has(version, Suite::Enterprise) ? "Enterprise Edition" : "Standard Edition";
    }
    if (version.dwMajorVersion == 5 && version.dwMinorVersion == 2)
    {
        OString edition = Has(version, Suite::Datacenter)      ? "Datacenter Edition"
                          : Has(version, Suite::Enterprise)    ? "Enterprise Edition"
                          : version.wSuiteMask == Suite::Blade ? "Web Edition"
                                                               : "Standard Edition";
        if (metric(Metric::ServerR2) != 0)
            edition += "R2";
        return edition;
    }
    if (Has(version, Suite::Datacenter))
        return "Datacenter Server";
    return Has(version, Suite::Enterprise) ? "Advanced Server" : "Server";
}

OString EditionOf(const OSVERSIONINFOEXW& version, SystemMetricFunction metric)
{
    if (version.wProductType == static_cast<BYTE>(ProductType::Workstation))
        return WorkstationEdition(version, metric);
    if (IsServer(version.wProductType))
        return ServerEdition(version, metric);
    return OString();
}

OString BuildTextOf(const OSVERSIONINFOEXW& version)
{
    OString text;
    text.FormatWide(L"Build %d", static_cast<int>(LOWORD(version.dwBuildNumber)));
    if (version.szCSDVersion[0] != L'\0')
    {
        text += " (";
        text += version.szCSDVersion;
        text += ")";
    }
    return text;
}

OSVersionInfo g_record;
std::atomic<bool> g_built{false};
OCriticalSection g_buildLock;

} // namespace

OSVersionInfo DescribeWindows(const OSVERSIONINFOEXW& version, SystemMetricFunction metric)
{
    OSVersionInfo info;
    info.name = NameOf(version);
    info.edition = EditionOf(version, metric);
    info.buildText = BuildTextOf(version);
    info.majorVersion = version.dwMajorVersion;
    info.minorVersion = version.dwMinorVersion;
    info.servicePack = version.szCSDVersion;
    info.servicePackMajor = version.wServicePackMajor;
    info.platformId = version.dwPlatformId;
    info.productType = static_cast<ProductType>(version.wProductType);
    return info;
}

static_assert(sizeof(OSVERSIONINFOEXW) == 284);

const OSVersionInfo& GetOSVersionInfo()
{
    if (g_built.load(std::memory_order_acquire))
        return g_record;
    const OScopedLock lock(g_buildLock);
    if (!g_built.load(std::memory_order_relaxed))
    {
        OSVERSIONINFOEXW version{};
        version.dwOSVersionInfoSize = sizeof version;
        if (::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version)))
        {
            g_record = DescribeWindows(version, &::GetSystemMetrics);
            g_built.store(true, std::memory_order_release);
        }
    }
    return g_record;
}
