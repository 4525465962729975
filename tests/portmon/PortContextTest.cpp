// The port's own services: its printer name and what a rename drops, the settings' rebinding
// and its throttle, the frame that reports a fault once per job, and the developers' API trace.
#include "portmon/PortContext.h"
#include "core/diag/OException.h"
#include "core/log/EventLogFixture.h"
#include "core/sync/OSynchronizer.h"
#include "interface/VuzOvuInterface.h"
#include "portmon/FakeHostPort.h"
#include "portmon/VuzOvuExceptionHandler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace
{

class NullSerialGenerator : public ISerialGenerator
{
public:
    void BeginJob(DWORD) override {}
    void EndJob(DWORD) override {}
    DWORD Next() override { return 0; }
};

class PortContextTest : public ::testing::Test
{
protected:
    PortContextTest()
        : m_clockOverride(m_clock)
        , m_context(PortContext::CreatePortContext(OString("CONTEXT:")))
    {
    }
    ~PortContextTest() override { PortContext::DeletePortContext(m_context.get()); }

    // A fault inside a port's frame; returns the last error that the frame left.
    DWORD FaultInFrame(DWORD presetError)
    {
        VuzOvuExceptionHandler frame("PortContextTest");
        frame.AttachPort(*m_context);
        ::SetLastError(presetError);
        RunInExceptionFrame(frame, FALSE, []() -> BOOL {
            throw OException(ERROR_IO_DEVICE, "the printer went away", nullptr);
        });
        return ::GetLastError();
    }

    void StartJob(DWORD jobId)
    {
        OScopedLock lock(m_context->GetPortLock());
        m_context->StartDocW(jobId, 1, nullptr);
    }
    void EndJob()
    {
        OScopedLock lock(m_context->GetPortLock());
        m_context->EndDoc(true);
    }

    testsupport::ManualClock m_clock;
    Clock::Override m_clockOverride;
    std::shared_ptr<PortContext> m_context;
};

} // namespace

TEST_F(PortContextTest, RenameDropsThePrintersCachesOnlyForAnotherName)
{
    m_context->BindPrinter(OString("Office Printer"));
    auto generator = std::make_shared<NullSerialGenerator>();
    EXPECT_EQ(m_context->InstallSerialGenerator(generator, OString("Office Printer")), generator);
    // The first one stays.
    EXPECT_EQ(m_context->InstallSerialGenerator(std::make_shared<NullSerialGenerator>(),
                                                OString("Office Printer")),
              generator);
    EXPECT_TRUE(m_context->RefreshDriverSettings(false));

    EXPECT_FALSE(m_context->ChangePrinterName(OString("Office Printer")));
    EXPECT_EQ(m_context->GetSerialGenerator(), generator);
    EXPECT_FALSE(m_context->RefreshDriverSettings(false)); // the cached registry stays

    // A letter's case makes another printer.
    EXPECT_TRUE(m_context->ChangePrinterName(OString("office printer")));
    EXPECT_EQ(m_context->GetPrinterName().Compare(OString("office printer")), 0);
    EXPECT_EQ(m_context->GetSerialGenerator(), nullptr);
    EXPECT_TRUE(m_context->RefreshDriverSettings(false));
    // A web request that took the generator before keeps it.
    EXPECT_EQ(generator.use_count(), 1);
    // One that made a generator for the old name before the rename uses it alone: the port
    // does not number the new printer from the old one's settings.
    const auto late = std::make_shared<NullSerialGenerator>();
    EXPECT_EQ(m_context->InstallSerialGenerator(late, OString("Office Printer")), late);
    EXPECT_EQ(m_context->GetSerialGenerator(), nullptr);
}

TEST_F(PortContextTest, SettingsRebindAtMostOnceASecondUnlessForced)
{
    m_context->BindPrinter(OString("No Such Printer"));
    EXPECT_TRUE(m_context->RefreshDriverSettings(false));
    m_clock.Advance(999);
    EXPECT_FALSE(m_context->RefreshDriverSettings(false));
    EXPECT_TRUE(m_context->RefreshDriverSettings(true));
    m_clock.Advance(999);
    EXPECT_FALSE(m_context->RefreshDriverSettings(false));
    m_clock.Advance(1);
    EXPECT_TRUE(m_context->RefreshDriverSettings(false));
}

TEST_F(PortContextTest, FaultIsReportedOncePerJobId)
{
    StartJob(0x51);
    EXPECT_EQ(FaultInFrame(0), static_cast<DWORD>(ERROR_IO_DEVICE));
    EXPECT_EQ(VuzOvuExceptionHandler::GetLastReportedJobId(), 0x51u);
    // The same job faults again: no report, but the caller still gets the fault's code.
    EXPECT_EQ(FaultInFrame(ERROR_SUCCESS), static_cast<DWORD>(ERROR_IO_DEVICE));
    EXPECT_EQ(VuzOvuExceptionHandler::GetLastReportedJobId(), 0x51u);
    EndJob();
    EXPECT_EQ(m_context->GetJobId(), 0u);

    StartJob(0x52);
    EXPECT_EQ(FaultInFrame(0), static_cast<DWORD>(ERROR_IO_DEVICE));
    EXPECT_EQ(VuzOvuExceptionHandler::GetLastReportedJobId(), 0x52u);
    EndJob();
}

TEST(PortApiTrace, EachPortCountsItsOwnCallsInOneFile)
{
    constexpr wchar_t key[] = L"SOFTWARE\\Quellory\\Drivers\\GlobalSettings\\Development";
    constexpr wchar_t file[] = L"C:\\MonitorLog.txt";
    ::DeleteFileW(file);
    const BYTE on = 1;
    ASSERT_EQ(
        ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, L"Monitor Log API Calls", REG_BINARY, &on, 1),
        ERROR_SUCCESS);
    testsupport::ManualClock clock;
    Clock::Override clockOverride(clock);
    testsupport::FakeHostPort::Reset();
    MONITOR2 table = testsupport::FakeHostPort::Table(false);
    HANDLE first = nullptr;
    HANDLE second = nullptr;
    wchar_t printer[] = L"No Such Printer";
    wchar_t firstName[] = L"TRACE1:";
    wchar_t secondName[] = L"TRACE2:";
    EXPECT_TRUE(PMIE_OpenPortEx(nullptr, nullptr, firstName, printer, &first, &table));
    EXPECT_TRUE(PMIE_OpenPortEx(nullptr, nullptr, secondName, printer, &second, &table));
    EXPECT_TRUE(PMIE_EndDocPort(first));
    EXPECT_TRUE(PMIE_ClosePort(first));
    EXPECT_TRUE(PMIE_ClosePort(second));
    ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, key, L"Monitor Log API Calls");
    ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, key);

    std::ifstream stream("C:\\MonitorLog.txt", std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    stream.close();
    ::DeleteFileW(file);
    EXPECT_EQ(text.str(), "0001\tlmOpenPortEx2W\tEntry\r\n"
                          "0001\tlmOpenPortEx2W\tEntry\r\n"
                          "0002\tlmEndDocPortW\tEntry\r\n"
                          "0003\tlmClosePortW\tEntry\r\n"
                          "0002\tlmClosePortW\tEntry\r\n");
}
