#include "core/spooler/PrinterInfo.h"
#include "TestPrinters.h"
#include "core/base/Clock.h"
#include "core/spooler/Printer.h"
#include "support/RealDatesClock.h"

#include <gmock/gmock.h>

#include <windows.h>
#include <winspool.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{

std::wstring Wide(const OString& text)
{
    return text.GetWideText();
}

using testsupport::TestDrivers;
using testsupport::TestPrinters;

OString Missing()
{
    return OString(testsupport::UniqueName(L"Tarnvik Missing").c_str());
}

// Ticks that a test moves by hand; the rest of the clock is the real one.
class ManualTicks : public testsupport::RealDatesClock
{
public:
    uint64_t Ticks() override { return now.load(); }
    void Sleep(DWORD) override {}

    std::atomic<uint64_t> now{100000};
};

class PrinterInfoTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }
    void TearDown() override { ReleaseThreadPrinterInfoCache(); }

    static void SetDriverPackage(const OString& printerName, const wchar_t* path)
    {
        ASSERT_TRUE(TestPrinters::OpenForAdministration(printerName)
                        .SetText(L"DriverPackage", OString(path)));
    }

    TestPrinters m_printers;
};

TEST_F(PrinterInfoTest, LocalPrinterSnapshotHoldsTheSpoolerRecordsAndTheDriverFiles)
{
    const OString name = m_printers.Add(L"Tarnvik Local", L"LPT1:");
    const PrinterInfo info(name);

    wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(::GetComputerNameW(computer, &size));

    EXPECT_EQ(Wide(info.GetPrinterName()), Wide(name));
    EXPECT_EQ(Wide(info.GetLocalPrinterName()), Wide(name));
    EXPECT_EQ(Wide(info.GetServerName()), computer);
    EXPECT_FALSE(info.IsRemote());
    EXPECT_FALSE(info.IsTerminalSession());
    EXPECT_EQ(Wide(info.GetPortName()), L"LPT1:");
    EXPECT_EQ(Wide(info.GetDriverName()), TestDrivers::Plain());
    EXPECT_EQ(Wide(info.GetComment()), L"first");
    EXPECT_TRUE(info.IsBidi());
    EXPECT_NE(info.GetRefreshTime(), 0U);

    EXPECT_EQ(info.GetDriverVersion(), 3U);
    EXPECT_EQ(Wide(info.GetDriverFile()), L"TstDrv.dll");
    EXPECT_EQ(Wide(info.GetDataFile()), L"TstOE.ini");
    EXPECT_EQ(Wide(info.GetConfigFile()), L"TstUI.dll");
    EXPECT_THAT(Wide(info.GetDriverFilesDirectory()), ::testing::EndsWith(L"\\3"));
    ASSERT_EQ(info.GetDependentFiles().size(), 2U);
    EXPECT_EQ(Wide(info.GetDependentFiles()[0]), L"TstOE.ini");
    EXPECT_EQ(Wide(info.GetDependentFiles()[1]), L"TstUI.dll");
    EXPECT_EQ(Wide(info.GetFamilyCode()), L"tst");
    EXPECT_EQ(Wide(info.GetOemCode()), L"oe");
    EXPECT_TRUE(info.IsDriverRead());

    // Without a driver package the driver's own files are the modules.
    EXPECT_TRUE(info.IsLegacy());
    EXPECT_EQ(Wide(info.GetConfigModule()), L"TstUI.dll");
    EXPECT_EQ(Wide(info.GetPrintModule()), L"TstDrv.dll");
    EXPECT_EQ(Wide(info.GetDriverDirectory()), Wide(info.GetDriverFilesDirectory()));
    EXPECT_FALSE(HasDriverPackage(name));
}

TEST_F(PrinterInfoTest, PortOfAShareMakesThePrinterRemote)
{
    const PrinterInfo info(m_printers.Add(L"Tarnvik Shared", L"\\\\srv\\shr"));
    EXPECT_EQ(Wide(info.GetServerName()), L"srv");
    EXPECT_EQ(Wide(info.GetShareName()), L"shr");
    EXPECT_TRUE(info.IsRemote());
}

TEST_F(PrinterInfoTest, DriverPackageNamesTheFamilyModules)
{
    const OString name = m_printers.Add(L"Tarnvik Packaged", L"LPT1:");
    SetDriverPackage(name, L"C:\\Packages\\Tst");

    const PrinterInfo info(name);
    EXPECT_FALSE(info.IsLegacy());
    EXPECT_EQ(Wide(info.GetDriverPackagePath()), L"C:\\Packages\\Tst");
    EXPECT_EQ(Wide(info.GetDriverDirectory()), L"C:\\Packages\\Tst");
    EXPECT_EQ(Wide(info.GetConfigModule()), L"Tarnvik_ConfigModule_TST.dll");
    EXPECT_EQ(Wide(info.GetPrintModule()), L"Tarnvik_PrintModule_TST.dll");

    OString path;
    EXPECT_TRUE(GetDriverPackagePath(name, path));
    EXPECT_EQ(Wide(path), L"C:\\Packages\\Tst");
    EXPECT_TRUE(HasDriverPackage(name));

    const OString empty = m_printers.Add(L"Tarnvik Empty Package", L"LPT1:");
    ASSERT_EQ(::SetPrinterDataW(TestPrinters::OpenForAdministration(empty).Handle(),
                                const_cast<wchar_t*>(L"DriverPackage"), REG_SZ, nullptr, 0),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_FALSE(HasDriverPackage(empty));
    EXPECT_TRUE(PrinterInfo(empty).IsLegacy());
}

TEST_F(PrinterInfoTest, DispatcherDriverIsRecognisedByItsDriverFile)
{
    EXPECT_EQ(IsV3DispatcherDriver(
                  m_printers.Add(L"Tarnvik Dispatched", L"LPT1:", TestDrivers::Dispatcher())),
              1);
    EXPECT_EQ(IsV3DispatcherDriver(m_printers.Add(L"Tarnvik Plain", L"LPT1:")), 0);
    EXPECT_EQ(IsV3DispatcherDriver(Missing()), -1);
}

TEST_F(PrinterInfoTest, MissingPrinterGivesAnEmptyLegacySnapshot)
{
    const OString name = Missing();
    const PrinterInfo info(name);
    EXPECT_EQ(Wide(info.GetPrinterName()), Wide(name));
    EXPECT_TRUE(info.GetPortName().IsEmpty());
    EXPECT_TRUE(info.GetServerName().IsEmpty());
    EXPECT_TRUE(info.IsDriverRead());
    EXPECT_TRUE(info.IsLegacy());
    EXPECT_TRUE(info.GetFamilyCode().IsEmpty());
    EXPECT_TRUE(info.GetConfigModule().IsEmpty());
    EXPECT_EQ(info.GetRefreshTime(), 0U);
    EXPECT_EQ(info.GetDevMode(), nullptr);
    EXPECT_FALSE(PrinterInfo::IsBidiEnabled(name));
    EXPECT_FALSE(HasDriverPackage(name));
}

TEST_F(PrinterInfoTest, SnapshotIsReusedForASecondOnOneThreadOnly)
{
    ManualTicks ticks;
    const Clock::Override useTicks(ticks);
    const OString name = m_printers.Add(L"Tarnvik Cached", L"LPT1:");
    const uint64_t firstRead = PrinterInfo(name).GetRefreshTime();
    EXPECT_EQ(firstRead, ticks.now.load());

    ASSERT_TRUE(TestPrinters::SetComment(name, L"second"));
    ticks.now += 999;
    const PrinterInfo cached(name);
    EXPECT_EQ(cached.GetRefreshTime(), firstRead);
    EXPECT_EQ(Wide(cached.GetComment()), L"first");
    EXPECT_TRUE(PrinterInfo::IsBidiEnabled(name));

    // Another thread has a cache of its own and reads the spooler itself.
    uint64_t otherRead = 0;
    std::wstring otherComment;
    std::thread other([&] {
        const PrinterInfo info(name);
        otherRead = info.GetRefreshTime();
        otherComment = Wide(info.GetComment());
        ReleaseThreadPrinterInfoCache();
    });
    other.join();
    EXPECT_EQ(otherRead, firstRead + 999);
    EXPECT_EQ(otherComment, L"second");

    ticks.now += 2;
    const PrinterInfo refreshed(name);
    EXPECT_EQ(refreshed.GetRefreshTime(), firstRead + 1001);
    EXPECT_EQ(Wide(refreshed.GetComment()), L"second");
}

// A printer that can no longer be read leaves its entry as it was: names, flags and the time of
// the last good read, so that every later request asks the spooler again.
TEST_F(PrinterInfoTest, EntryOfAPrinterThatCannotBeReadKeepsItsValuesAndAsksAgain)
{
    ManualTicks ticks;
    const Clock::Override useTicks(ticks);
    const OString name = m_printers.Add(L"Tarnvik Vanishing", L"LPT1:");
    const PrinterInfo first(name);
    ASSERT_FALSE(first.IsRemote());
    ASSERT_TRUE(::DeletePrinter(TestPrinters::OpenForAdministration(name).Handle()));

    ticks.now += 1001;
    const PrinterInfo stale(name);
    EXPECT_EQ(stale.GetRefreshTime(), first.GetRefreshTime());
    EXPECT_EQ(Wide(stale.GetPortName()), L"LPT1:");
    EXPECT_EQ(Wide(stale.GetServerName()), Wide(first.GetServerName()));
    EXPECT_FALSE(stale.IsRemote());
    EXPECT_TRUE(PrinterInfo::IsBidiEnabled(name));

    m_printers.Add(L"Tarnvik Vanishing", L"LPT2:");
    ticks.now += 1;
    const PrinterInfo back(name);
    EXPECT_EQ(back.GetRefreshTime(), ticks.now.load());
    EXPECT_EQ(Wide(back.GetPortName()), L"LPT2:");
}

TEST_F(PrinterInfoTest, ReleasedCacheIsReadAgain)
{
    ManualTicks ticks;
    const Clock::Override useTicks(ticks);
    const OString name = m_printers.Add(L"Tarnvik Released", L"LPT1:");
    const uint64_t firstRead = PrinterInfo(name).GetRefreshTime();
    ReleaseThreadPrinterInfoCache();
    ticks.now += 10;
    EXPECT_EQ(PrinterInfo(name).GetRefreshTime(), firstRead + 10);
}

TEST(PrinterNames, NamesDeriveFromThePrinterAndPortForms)
{
    struct Case
    {
        const wchar_t* printer;
        const wchar_t* local;
    };
    for (const Case& c :
         {Case{L"\\\\srv\\Printer A", L"Printer A"}, Case{L"Printer A", L"Printer A"},
          Case{L"\\\\srv", L"\\\\srv"}, Case{L"a\\b", L"a\\b"}})
        EXPECT_EQ(Wide(PrinterNames::LocalPrinterName(OString(c.printer))), c.local) << c.printer;

    OString server("unchanged");
    OString share("unchanged");
    EXPECT_FALSE(PrinterNames::SplitSharePort(OString("LPT1:"), server, share));
    EXPECT_EQ(Wide(server), L"unchanged");
    EXPECT_TRUE(PrinterNames::SplitSharePort(OString("\\\\srv\\shr"), server, share));
    EXPECT_EQ(Wide(server), L"srv");
    EXPECT_EQ(Wide(share), L"shr");

    EXPECT_EQ(Wide(PrinterNames::FamilyCode(OString("AB"))), L"ab");
    EXPECT_EQ(Wide(PrinterNames::OemCode(OString("AB"))), L"");
    EXPECT_EQ(Wide(PrinterNames::FamilyCode(OString("QlxEA.ini"))), L"qlx");
    EXPECT_EQ(Wide(PrinterNames::OemCode(OString("QlxEA.ini"))), L"ea");

    EXPECT_EQ(Wide(LeftOfLastBackslash(OString("C:\\a\\b.dll"))), L"C:\\a");
    EXPECT_EQ(Wide(RightOfLastBackslash(OString("C:\\a\\b.dll"))), L"b.dll");
    EXPECT_EQ(Wide(LeftOfLastBackslash(OString("b.dll"))), L"");
    EXPECT_EQ(Wide(RightOfLastBackslash(OString("b.dll"))), L"b.dll");
}

TEST(PrinterNames, SessionNameNeedsTwoSlashesAfterAPrinterPart)
{
    OString printer;
    OString client;
    EXPECT_TRUE(
        PrinterNames::SplitSessionName(OString("Label/CLIENT7/Session 2"), printer, client));
    EXPECT_EQ(Wide(printer), L"Label");
    EXPECT_EQ(Wide(client), L"CLIENT7");
    for (const char* name : {"Label/CLIENT7", "/CLIENT7/Session 2", "Label"})
        EXPECT_FALSE(PrinterNames::SplitSessionName(OString(name), printer, client)) << name;
}

} // namespace
