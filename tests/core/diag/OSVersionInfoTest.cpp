/*
 * Checks how a Windows version record becomes a name, an edition and a build text. Most tests
 * build the record by hand with Version and hand DescribeWindows the FakeMetric callback, which
 * answers from the shared g_metrics table, so the result does not depend on the machine. That
 * table stays zero except while the metrics test sets one entry for a row. The last test uses the
 * real system instead and compares the process-wide record with a fresh description.
 */
#include "core/diag/OSVersionInfo.h"

#include <gmock/gmock.h>

#include <string>

namespace
{

constexpr WORD kEnterprise = 0x0002;
constexpr WORD kEmbedded = 0x0040;
constexpr WORD kDatacenter = 0x0080;
constexpr WORD kPersonal = 0x0200;
constexpr WORD kBlade = 0x0400;

// Static storage starts at zero, so a metric reads as absent until a test sets it. FakeMetric
// indexes without a bounds check, so an index asked for must stay below 100.
int g_metrics[100];

int WINAPI FakeMetric(int index)
{
    return g_metrics[index];
}

OSVERSIONINFOEXW Version(DWORD major, DWORD minor, DWORD build, BYTE productType, WORD suite = 0,
                         const wchar_t* servicePack = L"")
{
    OSVERSIONINFOEXW version{};
    version.dwOSVersionInfoSize = sizeof version;
    version.dwMajorVersion = major;
    version.dwMinorVersion = minor;
    version.dwBuildNumber = build;
    version.dwPlatformId = VER_PLATFORM_WIN32_NT;
    version.wProductType = productType;
    version.wSuiteMask = suite;
    // The count includes the terminator and matches the size of szCSDVersion, so at most 127
    // characters are copied and the text stays terminated.
    lstrcpynW(version.szCSDVersion, servicePack, 128);
    return version;
}

std::string Narrow(const OString& s)
{
    return s.IsEmpty() ? std::string() : std::string(s.GetNarrowText());
}

// Some rows differ in one input only. Build 22621 against 19045 separates Windows 11 from Windows
// 10, both being version 10.0. When two suite bits are set, Datacenter wins over Enterprise and
// Enterprise over Blade. The Enterprise bit alone reads "Advanced Server" on 10.0 but "Enterprise
// Edition" on 6.1. Product type 0 still gets a client name, with an empty edition.
TEST(OSVersionInfo, NamesAndEditionsFollowVersionProductTypeAndSuite)
{
    const struct
    {
        OSVERSIONINFOEXW version;
        const char* name;
        const char* edition;
    } cases[] = {
        {Version(10, 0, 22621, 1), "Windows 11", "Professional"},
        {Version(10, 0, 19045, 1, kPersonal), "Windows 10", "Home Edition"},
        {Version(10, 0, 14393, 3), "Windows Server 2016", "Server"},
        {Version(10, 0, 17763, 2, kEnterprise), "Windows Server 2019", "Advanced Server"},
        {Version(10, 0, 20348, 3, kDatacenter), "Unknown Version of Windows Server",
         "Datacenter Server"},
        {Version(6, 3, 9600, 1), "Windows 8.1", "Professional"},
        {Version(6, 1, 7601, 3, kEnterprise), "Windows Server 2008 R2", "Enterprise Edition"},
        {Version(6, 0, 6002, 2, kDatacenter | kEnterprise), "Windows Server 2008",
         "Datacenter Edition"},
        {Version(6, 2, 9200, 3), "Windows Server 2012", "Standard Edition"},
        {Version(6, 4, 9841, 1), "Windows 6.4", "Professional"},
        {Version(5, 2, 3790, 3, kBlade), "Windows Server 2003", "Web Edition"},
        {Version(5, 2, 3790, 3, kBlade | kEnterprise), "Windows Server 2003", "Enterprise Edition"},
        {Version(5, 1, 2600, 1, kEmbedded), "Windows XP", "Embedded"},
        {Version(5, 1, 2600, 1, kPersonal), "Windows XP", "Home Edition"},
        {Version(5, 0, 2195, 1), "Windows 2000", "Professional"},
        {Version(6, 1, 7601, 0), "Windows 7", ""},
    };
    for (const auto& c : cases)
    {
        const OSVersionInfo info = DescribeWindows(c.version, &FakeMetric);
        EXPECT_EQ(Narrow(info.name), c.name) << c.name << " " << c.version.dwBuildNumber;
        EXPECT_EQ(Narrow(info.edition), c.edition) << c.name << " " << c.version.dwBuildNumber;
        EXPECT_EQ(info.majorVersion, c.version.dwMajorVersion);
        EXPECT_EQ(info.minorVersion, c.version.dwMinorVersion);
    }
}

// A metric takes precedence over the suite bits: the first row has the Personal suite, which alone
// gives "Home Edition", yet metric 87 makes it "Media Center".
TEST(OSVersionInfo, MetricsNameTheEditionsOfXpAndServer2003R2)
{
    const struct
    {
        int metric;
        OSVERSIONINFOEXW version;
        const char* edition;
    } cases[] = {
        {87, Version(5, 1, 2600, 1, kPersonal), "Media Center"},
        {88, Version(5, 1, 2600, 1), "Starter Edition"},
        {86, Version(5, 1, 2600, 1, kEmbedded), "Tablet PC Edition"},
        {89, Version(5, 2, 3790, 3, kDatacenter), "Datacenter EditionR2"},
        {87, Version(10, 0, 19045, 1), "Professional"}, // only XP asks the metrics
    };
    for (const auto& c : cases)
    {
        // The entry is set for one row and cleared right after, so no row sees another's metric.
        // EXPECT_EQ rather than ASSERT_EQ matters here, because a mismatch must still reach the
        // reset.
        g_metrics[c.metric] = 1;
        EXPECT_EQ(Narrow(DescribeWindows(c.version, &FakeMetric).edition), c.edition);
        g_metrics[c.metric] = 0;
    }
}

TEST(OSVersionInfo, TheBuildTextCarriesTheLowWordOfTheBuildAndTheServicePack)
{
    EXPECT_EQ(Narrow(DescribeWindows(Version(10, 0, 22631, 1), &FakeMetric).buildText),
              "Build 22631");
    // 0x20000 | 22631 is 153703; dropping the high word leaves 22631 for the text.
    const OSVersionInfo sp1 =
        DescribeWindows(Version(10, 0, 0x20000 | 22631, 1, 0, L"SP1"), &FakeMetric);
    EXPECT_EQ(Narrow(sp1.buildText), "Build 22631 (SP1)");
    EXPECT_EQ(Narrow(sp1.servicePack), "SP1");
    EXPECT_EQ(sp1.productType, ProductType::Workstation);
}

TEST(OSVersionInfo, TheProcessRecordDescribesTheRunningWindowsOnce)
{
    const OSVersionInfo& first = GetOSVersionInfo();
    OSVERSIONINFOEXW version{};
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version)));
    EXPECT_EQ(first.majorVersion, version.dwMajorVersion);
    EXPECT_EQ(Narrow(first.name), Narrow(DescribeWindows(version, &::GetSystemMetrics).name));
    // Equal addresses show that the second call returns the same record and does not build a new
    // one.
    EXPECT_EQ(&GetOSVersionInfo(), &first);
}

} // namespace
