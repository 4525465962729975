#include "core/spooler/Printer.h"
#include "core/spooler/TestPrinters.h"

#include <gmock/gmock.h>

#include <windows.h>
#include <winspool.h>

#include <string>

namespace
{

using testsupport::TestDrivers;
using testsupport::TestPrinters;

class PrinterTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    TestPrinters m_printers;
};

TEST_F(PrinterTest, RecordsAndDataOfAnOpenPrinter)
{
    const OString name = m_printers.Add(L"Tarnvik Records", L"LPT1:");
    const Printer printer = Printer::Open(name);
    ASSERT_TRUE(printer);

    const auto record = printer.GetPrinter<PRINTER_INFO_1W>();
    ASSERT_TRUE(record);
    EXPECT_THAT(std::wstring(record->pName), ::testing::HasSubstr(name.GetWideText()));
    const auto driver = printer.GetDriver<DRIVER_INFO_6W>();
    ASSERT_TRUE(driver);
    EXPECT_EQ(std::wstring(driver->pName), TestDrivers::Plain());
    EXPECT_FALSE(printer.GetJob<JOB_INFO_1W>(4242));

    ASSERT_TRUE(TestPrinters::OpenForAdministration(name).SetText(L"Tarnvik Text", OString("ab")));
    const auto data = printer.GetData(L"Tarnvik Text");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(data->bytes, (std::vector<BYTE>{'a', 0, 'b', 0, 0, 0}));
    EXPECT_FALSE(printer.GetData(L"Tarnvik Missing"));

    wchar_t buffer[8] = {};
    EXPECT_TRUE(printer.GetDataInto(L"Tarnvik Text", buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, L"ab");
    EXPECT_FALSE(printer.GetDataInto(L"Tarnvik Text", buffer, 2));
}

TEST_F(PrinterTest, MissingPrinterGivesNothing)
{
    const Printer printer =
        Printer::Open(OString(testsupport::UniqueName(L"Tarnvik Nowhere").c_str()));
    EXPECT_FALSE(printer);
    EXPECT_FALSE(printer.GetPrinter<PRINTER_INFO_2W>());
    EXPECT_FALSE(printer.GetDriver<DRIVER_INFO_6W>());
    EXPECT_FALSE(printer.GetData(L"DriverPackage"));
    EXPECT_FALSE(printer.SetText(L"DriverPackage", OString("x")));
}

} // namespace
