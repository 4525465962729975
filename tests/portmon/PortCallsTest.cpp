// The port calls as the host makes them, on the copy of the port monitor inside the test
// program, whose clock the tests own: a port whose printer does not exist gives up waiting for
// it at once.
#include "core/log/EventLogFixture.h"
#include "core/spooler/TestPrinters.h"
#include "interface/VuzOvuInterface.h"
#include "portmon/FakeHostPort.h"
#include "portmon/PortContext.h"
#include "portmon/connection/Connection.h"

#include "support/TestModule.h"

#include <gtest/gtest.h>

using testsupport::FakeHostPort;
using testsupport::TestDrivers;
using testsupport::TestPrinters;

namespace
{

class PortCallsTest : public ::testing::Test
{
protected:
    PortCallsTest()
        : m_clockOverride(m_clock)
    {
        FakeHostPort::Reset();
    }

    HANDLE Open(const wchar_t* portName, bool withRead = false)
    {
        MONITOR2 table = FakeHostPort::Table(withRead);
        HANDLE port = nullptr;
        EXPECT_TRUE(PMIE_OpenPortEx(nullptr, nullptr, const_cast<wchar_t*>(portName),
                                    const_cast<wchar_t*>(L"No Such Printer"), &port, &table));
        return port;
    }

    testsupport::ManualClock m_clock;
    Clock::Override m_clockOverride;
};

} // namespace

TEST_F(PortCallsTest, FailedOrFaultingHostOpenLeavesNoPortAndTheHandleUntouched)
{
    struct Case
    {
        FakeHostPort::OpenOutcome outcome;
        DWORD error; // 0: whatever the fault's report set
    };
    const Case cases[] = {{FakeHostPort::OpenOutcome::Fails, ERROR_INVALID_PRINT_MONITOR},
                          {FakeHostPort::OpenOutcome::Faults, 0}};
    for (const Case& c : cases)
    {
        FakeHostPort::openOutcome = c.outcome;
        MONITOR2 table = FakeHostPort::Table(true);
        const HANDLE untouched = reinterpret_cast<HANDLE>(0x77);
        HANDLE port = untouched;
        ::SetLastError(0);
        EXPECT_FALSE(PMIE_OpenPortEx(nullptr, nullptr, const_cast<wchar_t*>(L"HALFOPEN:"),
                                     const_cast<wchar_t*>(L"No Such Printer"), &port, &table));
        const DWORD error = ::GetLastError();
        if (c.error != 0)
            EXPECT_EQ(error, c.error);
        else
            EXPECT_NE(error, 0u);
        EXPECT_EQ(port, untouched);
        EXPECT_EQ(PortContext::FindInListByPortName(OString("HALFOPEN:")), nullptr);
    }
}

TEST_F(PortCallsTest, ReadEntryPointDecidesTheStatusThreadAndCloseEndsIt)
{
    for (const bool withRead : {false, true})
    {
        const HANDLE port = Open(L"THREAD:", withRead);
        const auto context = PortContext::FindInListByPortName(OString("THREAD:"));
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context->GetHandle(), port);
        EXPECT_EQ(context->GetStatusMonitor().HasThread(), withRead);
        // A printer that does not exist never gets its driver package: the thread ends without
        // monitoring, and a waiter learns it as soon as it has, as for a port without a thread.
        EXPECT_FALSE(context->GetStatusMonitor().WaitForMonitorInterfaceInitialization());

        EXPECT_TRUE(PMIE_ClosePort(port));
        EXPECT_FALSE(context->GetStatusMonitor().HasThread());
        EXPECT_FALSE(context->GetStatusMonitor().WaitForMonitorInterfaceInitialization());
        EXPECT_EQ(PortContext::FindInListByPortName(OString("THREAD:")), nullptr);
    }
    EXPECT_EQ(FakeHostPort::closes, 2);
}

TEST_F(PortCallsTest, FaultInTheHostsWriteFailsTheCallAndLeavesTheConnectionFree)
{
    // The host's write as another compiler leaves it, without unwind tables to walk out of.
    const testsupport::LoadedModule fixture(L"DriverModuleFixture.dll");
    MONITOR2 table = FakeHostPort::Table(false);
    table.pfnWritePort = fixture.Export<decltype(table.pfnWritePort)>("FixtureFaultingWritePort");
    ASSERT_NE(table.pfnWritePort, nullptr);
    HANDLE port = nullptr;
    ASSERT_TRUE(PMIE_OpenPortEx(nullptr, nullptr, const_cast<wchar_t*>(L"FAULTYHOST:"),
                                const_cast<wchar_t*>(L"No Such Printer"), &port, &table));

    BYTE label[] = {'l', 'a', 'b', 'e', 'l'};
    DWORD written = 0;
    EXPECT_FALSE(PMIE_WritePort(port, label, sizeof label, &written));
    const auto context = PortContext::FromHandle(port);
    ASSERT_NE(context, nullptr);
    Connection* connection = context->GetConnection();
    ASSERT_NE(connection, nullptr);
    // The next write and the status poll would wait for ever behind a semaphore left taken.
    EXPECT_TRUE(connection->TryAcquire());
    connection->Release();
    EXPECT_TRUE(PMIE_ClosePort(port));
}

TEST_F(PortCallsTest, HandleOfNoOpenPortFailsEveryCall)
{
    const HANDLE port = Open(L"GONE:");
    ASSERT_TRUE(PMIE_ClosePort(port));
    BYTE byte = 0;
    DWORD count = 0;
    ::SetLastError(0);
    EXPECT_FALSE(PMIE_EndDocPort(port));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(PMIE_ReadPort(port, &byte, 1, &count));
    EXPECT_FALSE(PMIE_ClosePort(port));
    EXPECT_EQ(FakeHostPort::closes, 1);
}

TEST_F(PortCallsTest, MonitoringEnabledAnswersOneByteAndATooSmallBufferFails)
{
    const HANDLE port = Open(L"DATA:");
    for (const wchar_t* name : {L"Monitoring Enabled", L"Monitoring Enabled2"})
    {
        BYTE answer = 0;
        DWORD returned = 0;
        EXPECT_TRUE(PMIE_GetPrinterDataFromPort(port, 0, const_cast<wchar_t*>(name), nullptr, 0,
                                                &answer, 1, &returned));
        EXPECT_EQ(answer, 1);
        EXPECT_EQ(returned, 1u);
    }
    BYTE answer = 0;
    DWORD returned = 0;
    EXPECT_FALSE(PMIE_GetPrinterDataFromPort(port, 0, const_cast<wchar_t*>(L"Monitoring Enabled"),
                                             nullptr, 0, &answer, 0, &returned));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(returned, 1u);
    EXPECT_EQ(answer, 0);
    // A host without its own entry point answers no other request.
    EXPECT_FALSE(PMIE_GetPrinterDataFromPort(port, 7, const_cast<wchar_t*>(L"x"), nullptr, 0,
                                             &answer, 1, &returned));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(PMIE_ClosePort(port));
}

TEST_F(PortCallsTest, CloseEndsTheHostDocumentsStillOpen)
{
    const HANDLE port = Open(L"NESTED:");
    DOC_INFO_1W document{const_cast<wchar_t*>(L"label"), nullptr, nullptr};
    ASSERT_TRUE(PMIE_StartDocPort(port, const_cast<wchar_t*>(L"No Such Printer"), 0x21, 1,
                                  reinterpret_cast<BYTE*>(&document)));
    ASSERT_TRUE(
        PMIE_StartDocPort(port, const_cast<wchar_t*>(L"No Such Printer"), 0x21, 1, nullptr));
    EXPECT_TRUE(PMIE_ClosePort(port));
    EXPECT_EQ(FakeHostPort::endDocs, 2);
}

namespace
{

class RenamedPrinterPortCallsTest : public PortCallsTest
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }
};

} // namespace

TEST_F(RenamedPrinterPortCallsTest, TheFirstDocumentAfterARenameIsMadeForTheNewName)
{
    // The port was opened for a printer that the spooler renamed before the first job: the
    // connection is made for the name that the job brings, whose driver data are in place,
    // instead of waiting for the data of a printer that no longer exists.
    TestPrinters printers;
    const OString before = printers.Add(L"Before Rename", L"RENAMED:");
    const OString after(testsupport::UniqueName(L"After Rename").c_str());
    ASSERT_TRUE(printers.Rename(before, after));
    const BYTE initialised = 1;
    ASSERT_EQ(::SetPrinterDataW(TestPrinters::OpenForAdministration(after).Handle(),
                                const_cast<wchar_t*>(L"Driver Data Initialized"), REG_BINARY,
                                const_cast<BYTE*>(&initialised), 1),
              static_cast<DWORD>(ERROR_SUCCESS));
    MONITOR2 table = FakeHostPort::Table(false);
    HANDLE port = nullptr;
    ASSERT_TRUE(PMIE_OpenPortEx(nullptr, nullptr, const_cast<wchar_t*>(L"RENAMED:"),
                                const_cast<wchar_t*>(before.GetWideText()), &port, &table));

    const uint64_t start = m_clock.ticks;
    ASSERT_TRUE(PMIE_StartDocPort(port, const_cast<wchar_t*>(after.GetWideText()), 0, 1, nullptr));
    EXPECT_EQ(m_clock.ticks - start, 0u) << "the port waited for the old printer";
    EXPECT_EQ(PortContext::FindInListByPortName(OString("RENAMED:"))->GetPrinterName(), after);
    EXPECT_TRUE(PMIE_EndDocPort(port));
    EXPECT_TRUE(PMIE_ClosePort(port));
}
