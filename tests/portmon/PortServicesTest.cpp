// What the port offers its element handlers, through the driver's protocol module of a printer
// whose package folder holds the test family's configuration module.
#include "core/spooler/PrinterInfo.h"
#include "portmon/PackagedPrinter.h"
#include "portmon/PortContext.h"
#include "portmon/connection/Connection.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

using testsupport::PackagedPrinter;
using testsupport::TestDrivers;

namespace
{

constexpr wchar_t kModule[] = L"Tarnvik_ConfigModule_TST.dll";

// A printer whose status answer, asked for by the module in the middle of a call into it, looks
// from another thread whether the port's module could be released at that moment.
class ProbingPrinter : public Connection
{
public:
    static constexpr uint32_t ProbeFlag = 0x100;

    explicit ProbingPrinter(PortContext& port)
        : Connection(ConnectionType::Generic)
        , m_port(port)
    {
    }

    uint32_t GetStatus(uint32_t requested) override
    {
        if (requested != ProbeFlag)
            return 0;
        std::thread other([this] {
            OCriticalSection& lock = m_port.GetProtocolModuleState().GetLock();
            releasable = lock.TryLock();
            if (releasable)
                lock.Unlock();
        });
        other.join();
        return 1;
    }

    bool releasable = true;

private:
    PortContext& m_port;
};

class PortServicesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    PortServicesTest()
    {
        ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_PROTOCOL", nullptr);
        m_printer.AddModule(kModule);
        m_port.ChangePrinterName(m_printer.Name());
        auto connection = std::make_unique<ProbingPrinter>(m_port);
        m_connection = connection.get();
        m_port.UseConnection(std::move(connection));
    }
    ~PortServicesTest() override
    {
        m_port.ClosePort();
        ReleaseThreadPrinterInfoCache();
    }

    PackagedPrinter m_printer{L"Tarnvik Port Services"};
    PortContext m_port{OString("PortServicesTestPort")};
    ProbingPrinter* m_connection = nullptr;
};

TEST_F(PortServicesTest, AnExtensionCallKeepsTheProtocolModuleUntilItReturns)
{
    m_port.InitializeCustomPrinterInterface();
    ASSERT_TRUE(m_port.GetProtocolModuleState().IsReady());

    // The module's "status" command asks the connection for the flags given as the size.
    EXPECT_EQ(m_port.CallInterfaceExtension("status", nullptr, ProbingPrinter::ProbeFlag, nullptr),
              1u);
    EXPECT_FALSE(m_connection->releasable)
        << "a close on another thread could have unloaded the module under the call";
}

} // namespace
