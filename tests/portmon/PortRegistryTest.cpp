// The process's list of open ports and its lookups: by port name, by the printer that a port
// serves (through the spooler when no port serves it yet) and by the share name of a local
// printer, over printers of the test's own.
#include "core/registry/ORegistry.h"
#include "core/spooler/PrinterInfo.h"
#include "core/spooler/TestPrinters.h"
#include "core/strings/OStringArray.h"
#include "interface/VuzOvuInterface.h"
#include "portmon/FakeHostPort.h"
#include "portmon/PortContext.h"
#include "support/SpooledJob.h"

#include "SimSpooler.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winspool.h>

#include <memory>
#include <vector>

namespace
{

using testsupport::FakeHostPort;
using testsupport::TestDrivers;
using testsupport::TestPrinters;

class PortRegistryTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    ~PortRegistryTest() override
    {
        for (const auto& context : m_opened)
            PortContext::DeletePortContext(context.get());
        ReleaseThreadPrinterInfoCache();
    }

    std::shared_ptr<PortContext> Open(const char* portName, const OString& printerName)
    {
        auto context = PortContext::CreatePortContext(OString(portName));
        context->BindPrinter(printerName);
        m_opened.push_back(context);
        return context;
    }

    TestPrinters m_printers;
    std::vector<std::shared_ptr<PortContext>> m_opened;
};

} // namespace

TEST_F(PortRegistryTest, PortNamesCompareWithoutCaseAndTheFirstOpenedWins)
{
    const OString nobody("No Such Printer");
    ASSERT_EQ(PortContext::FindInListByPortName(OString("*")), nullptr);
    const auto first = Open("LOOKUP:", nobody);
    const auto second = Open("LOOKUP:", nobody);
    const auto other = Open("other:", nobody);

    EXPECT_EQ(PortContext::FindInListByPortName(OString("lookup:")), first);
    EXPECT_EQ(PortContext::FindInListByPortName(OString("OTHER:")), other);
    // "*" alone names the first port; it is no pattern.
    EXPECT_EQ(PortContext::FindInListByPortName(OString("*")), first);
    EXPECT_EQ(PortContext::FindInListByPortName(OString("LOOKUP*")), nullptr);
    EXPECT_EQ(PortContext::FindByPrinterName(OString("*")), first);
    EXPECT_EQ(first->GetPrinterName().Compare(nobody), 0);

    PortContext::DeletePortContext(first.get());
    EXPECT_EQ(PortContext::FindInListByPortName(OString("LOOKUP:")), second);
    // A context that the list no longer holds is ignored.
    PortContext::DeletePortContext(first.get());
    EXPECT_EQ(PortContext::FindInListByPortName(OString("*")), second);
}

TEST_F(PortRegistryTest, PrinterAndShareFindThePortThatServesThePrinterAndRenameIt)
{
    const OString printer = m_printers.Add(L"Tarnvik Lookup", L"LOOKUP7:");
    const OString neighbour = m_printers.Add(L"Tarnvik Neighbour", L"LOOKUP8:");
    ASSERT_TRUE(TestPrinters::Share(printer, L"Labels"));
    ASSERT_TRUE(TestPrinters::Share(neighbour, L"Tags"));
    const auto context = Open("lookup7:", OString("Another Printer"));

    EXPECT_EQ(PortContext::FindByShareName(OString("LABELS")), context);
    EXPECT_EQ(context->GetPrinterName().Compare(printer), 0);

    ASSERT_TRUE(context->ChangePrinterName(OString("Another Printer")));
    EXPECT_EQ(PortContext::FindByPrinterName(printer), context);
    EXPECT_EQ(context->GetPrinterName().Compare(printer), 0);

    // A printer whose port has no context, and a share that no printer carries.
    EXPECT_EQ(PortContext::FindByShareName(OString("Tags")), nullptr);
    EXPECT_EQ(PortContext::FindByShareName(OString("Labels2")), nullptr);
}

TEST_F(PortRegistryTest, PrinterWhosePortHasNoContextHasTheSpoolerOpenIt)
{
    const OString printer = m_printers.Add(L"Tarnvik Relayed", L"RELAY9:");
    testsupport::MarkDriverDataInitialized(printer);
    // The spooler opens ports through this program's own copy of the port calls.
    FakeHostPort::Reset();
    MONITOR2 table = FakeHostPort::Table(false);
    const SimSpoolerPortMonitor monitor{&PMIE_OpenPortEx, &PMIE_GetPrinterDataFromPort,
                                        &PMIE_ClosePort, nullptr, &table};
    SimSpooler_SetPortMonitor(&monitor);

    const auto context = PortContext::FindByPrinterName(printer);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->GetPortName().CompareNoCase(OString("relay9:")), 0);
    EXPECT_EQ(context->GetPrinterName().Compare(printer), 0);
    EXPECT_EQ(SimSpooler_OpenPortCount(), 1u);
    ORegistry registry;
    OStringArray relayed;
    EXPECT_LE(registry.EnumValues(OString("LOCAL:ZARP"), relayed), 0);
    // Once the port is open the list serves the printer; the spooler is not asked again.
    EXPECT_EQ(PortContext::FindByPrinterName(printer), context);
    EXPECT_EQ(FakeHostPort::opens, 1);

    // Without a port monitor the spooler cannot open the port, and the lookup finds none.
    SimSpooler_SetPortMonitor(nullptr);
    EXPECT_EQ(FakeHostPort::closes, 1);
    EXPECT_EQ(PortContext::FindByPrinterName(printer), nullptr);
    EXPECT_EQ(FakeHostPort::opens, 1);
}
