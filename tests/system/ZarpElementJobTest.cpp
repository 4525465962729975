// Elements whose state outlives the port, through the exports of the built DLL: the daily
// serial numbers that jobs print, kept in the printer's settings.
#include "SimHostPort.h"
#include "core/registry/PrinterRegistry.h"
#include "core/spooler/TestPrinters.h"
#include "core/strings/Codecs.h"
#include "support/SpooledJob.h"
#include "support/TestModule.h"
#include "zarp/elements/DigitPairs.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

using testsupport::LoadedModule;
using testsupport::TestDrivers;
using testsupport::TestPrinters;

namespace
{

class ZarpElementJobTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    void SetUp() override
    {
        ASSERT_NE(m_dll.Get(), nullptr) << "LoadLibrary failed with " << ::GetLastError();
        ASSERT_TRUE(m_exports.AllFound());
        testsupport::MarkDriverDataInitialized(m_printerName);
        // Without a read entry point the port has no status-monitor thread.
        m_host.Remove(&MONITOR2::pfnReadPort);
    }

    HANDLE OpenPort()
    {
        HANDLE port = nullptr;
        std::wstring name = L"LABELS_OF_ANOTHER_MAKER";
        EXPECT_TRUE(m_exports.open(nullptr, m_host.MonitorHandle(), name.data(),
                                   const_cast<wchar_t*>(m_printerName.GetWideText()), &port,
                                   m_host.Table()));
        return port;
    }

    // What the printer received for the job.
    std::string PrintJob(HANDLE port, DWORD jobId, const std::string& data)
    {
        const size_t before = m_host.Written().size();
        testsupport::PrintWholeJob(m_exports, port, m_printerName, jobId, data);
        const std::vector<BYTE> written = m_host.Written();
        return std::string(written.begin() + static_cast<ptrdiff_t>(before), written.end());
    }

    LoadedModule m_dll{testsupport::kModuleFileName};
    testsupport::PortExports m_exports{m_dll};
    TestPrinters m_printers;
    OString m_printerName = m_printers.Add(L"Element Jobs", L"FILE:");
    sim::SimHostPort m_host;
};

// Two numbers of six digits between the labels.
constexpr char SerialJob[] = "<zarp><serial transform='postek-serial'/></zarp>|"
                             "<zarp><serial transform='postek-serial'/></zarp>";

std::string Serials(int first, int second)
{
    const auto text = [](int n) {
        std::string digits = std::to_string(n);
        return std::string(6 - digits.size(), '0') + digits;
    };
    return ZarpElement::EncodeDigitPairs(text(first)) + "|" +
           ZarpElement::EncodeDigitPairs(text(second));
}

TEST_F(ZarpElementJobTest, SerialNumbersSurviveTheirPortRepeatForARestartedJobAndStartDaily)
{
    SYSTEMTIME today{};
    ::GetLocalTime(&today);

    HANDLE port = OpenPort();
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(PrintJob(port, 0x40, SerialJob), Serials(1, 2));
    EXPECT_EQ(PrintJob(port, 0x41, SerialJob), Serials(3, 4));
    ASSERT_TRUE(m_exports.close(port));

    port = OpenPort();
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(PrintJob(port, 0x42, SerialJob), Serials(5, 6));
    EXPECT_EQ(PrintJob(port, 0x42, SerialJob), Serials(5, 6)); // restarted by the spooler
    EXPECT_EQ(PrintJob(port, 0x43, SerialJob), Serials(7, 8));

    // The last number was drawn yesterday: today's first job starts again at 1.
    FILETIME stored{};
    ::SystemTimeToFileTime(&today, &stored);
    ULARGE_INTEGER yesterday{{stored.dwLowDateTime, stored.dwHighDateTime}};
    yesterday.QuadPart -= 24ULL * 60 * 60 * 10'000'000;
    PrinterRegistry registry(m_printerName);
    ASSERT_TRUE(registry.SetString(OString("SETTINGS:SerialNumber/System Time"),
                                   OString(std::to_string(yesterday.QuadPart).c_str())));
    EXPECT_EQ(PrintJob(port, 0x44, SerialJob), Serials(1, 2));
    EXPECT_TRUE(m_exports.close(port));

    SYSTEMTIME after{};
    ::GetLocalTime(&after);
    if (after.wDay != today.wDay)
        GTEST_SKIP() << "midnight passed while the jobs printed";
}

} // namespace
