#include "ConnectionPrinterFixture.h"
#include "portmon/connection/Connection_USB.h"

namespace
{

class ConnectionUsbOfflineTest : public connectiontest::ConnectionPrinterTest
{
protected:
    // The "work offline" switch of the printer's attributes, as a user sets it.
    bool SetWorkOffline(bool offline)
    {
        const Printer printer = testsupport::TestPrinters::OpenForAdministration(m_printerName);
        auto record = printer.GetPrinter<PRINTER_INFO_2W>();
        if (!record)
            return false;
        PRINTER_INFO_2W changed = *record;
        changed.Attributes = offline ? changed.Attributes | PRINTER_ATTRIBUTE_WORK_OFFLINE
                                     : changed.Attributes & ~PRINTER_ATTRIBUTE_WORK_OFFLINE;
        return ::SetPrinterW(printer.Handle(), 2, reinterpret_cast<BYTE*>(&changed), 0) != FALSE;
    }
};

TEST_F(ConnectionUsbOfflineTest, PrinterSetToWorkOfflineIsOffline)
{
    Connection_USB connection;
    connection.SetOwner(&m_owner);
    EXPECT_EQ(connection.GetStatus(ConnectionStatus::Offline), 0u);
    ASSERT_TRUE(SetWorkOffline(true));
    EXPECT_EQ(connection.GetStatus(ConnectionStatus::Offline), ConnectionStatus::Offline);
    ASSERT_TRUE(SetWorkOffline(false));
    EXPECT_EQ(connection.GetStatus(ConnectionStatus::Offline), 0u);
}

} // namespace
