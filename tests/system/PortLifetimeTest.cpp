// The module as the host loads and unloads it: a FreeLibrary while a port is open neither hangs
// nor takes the code from under the port's status thread or a connection's close thread, and a
// failed open leaves nothing.
#include "core/registry/PrinterRegistry.h"
#include "core/spooler/TestPrinters.h"
#include "interface/VuzOvuInterface.h"
#include "portmon/FakeHostPort.h"
#include "support/TestModule.h"

#include <gtest/gtest.h>

using testsupport::FakeHostPort;
using testsupport::TestDrivers;
using testsupport::TestPrinters;

namespace
{

class PortLifetimeTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    PortLifetimeTest()
    {
        FakeHostPort::Reset();
        // A printer whose driver data are in place, so that the port's connection is made at
        // once instead of after waiting for them.
        m_printer = m_printers.Add(L"Lifetime", L"LPT1:");
        const BYTE initialised = 1;
        ::SetPrinterDataW(TestPrinters::OpenForAdministration(m_printer).Handle(),
                          const_cast<wchar_t*>(L"Driver Data Initialized"), REG_BINARY,
                          const_cast<BYTE*>(&initialised), 1);
    }

    TestPrinters m_printers;
    OString m_printer;
};

template <typename Function>
Function ExportOf(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

bool IsLoaded()
{
    return ::GetModuleHandleW(testsupport::kModuleFileName) != nullptr;
}

// The last reference may belong to a thread of the module that is ending.
bool WaitUntilUnloaded()
{
    for (int step = 0; step < 6000 && IsLoaded(); ++step)
        ::Sleep(10);
    return !IsLoaded();
}

} // namespace

TEST_F(PortLifetimeTest, UnloadWithAPortOpenKeepsTheModuleForItsStatusThread)
{
    const std::wstring path = testsupport::ProgramFolder() + testsupport::kModuleFileName;
    HMODULE module = ::LoadLibraryW(path.c_str());
    ASSERT_NE(module, nullptr);
    const auto open = ExportOf<decltype(&PMIE_OpenPortEx)>(module, "PMIE_OpenPortEx");
    const auto close = ExportOf<decltype(&PMIE_ClosePort)>(module, "PMIE_ClosePort");
    ASSERT_NE(open, nullptr);
    ASSERT_NE(close, nullptr);
    MONITOR2 table = FakeHostPort::Table(true);
    HANDLE port = nullptr;
    ASSERT_TRUE(open(nullptr, nullptr, const_cast<wchar_t*>(L"LPT1:"),
                     const_cast<wchar_t*>(m_printer.GetWideText()), &port, &table));

    ::FreeLibrary(module);
    EXPECT_TRUE(IsLoaded());

    // The host comes back for its port; once it is closed the last reference goes.
    module = ::LoadLibraryW(path.c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(close(port));
    EXPECT_EQ(FakeHostPort::closes, 1);
    ::FreeLibrary(module);
    EXPECT_FALSE(IsLoaded());
}

TEST_F(PortLifetimeTest, UnloadWhileADocumentEndIsPutOffKeepsTheModuleForItsCloseThread)
{
    // A Bluetooth COM port ends the host's document a while after the job; here long after the
    // host's FreeLibrary.
    PrinterRegistry registry(m_printer);
    const BYTE on = 1;
    const DWORD period = 600000;
    ASSERT_EQ(registry.SetValue(OString("Settings:Bluetooth Delayed Close"), &on, 1, REG_BINARY),
              1);
    ASSERT_EQ(registry.SetValue(OString("Settings:Bluetooth Delayed Close Period"), &period,
                                sizeof(period), REG_DWORD),
              4);
    const std::wstring path = testsupport::ProgramFolder() + testsupport::kModuleFileName;
    HMODULE module = ::LoadLibraryW(path.c_str());
    ASSERT_NE(module, nullptr);
    const auto open = ExportOf<decltype(&PMIE_OpenPortEx)>(module, "PMIE_OpenPortEx");
    const auto startDoc = ExportOf<decltype(&PMIE_StartDocPort)>(module, "PMIE_StartDocPort");
    const auto endDoc = ExportOf<decltype(&PMIE_EndDocPort)>(module, "PMIE_EndDocPort");
    const auto close = ExportOf<decltype(&PMIE_ClosePort)>(module, "PMIE_ClosePort");
    ASSERT_TRUE(open && startDoc && endDoc && close);
    // Without a read entry point the port has no status thread to hold the module.
    MONITOR2 table = FakeHostPort::Table(false);
    HANDLE port = nullptr;
    wchar_t* printer = const_cast<wchar_t*>(m_printer.GetWideText());
    ASSERT_TRUE(open(nullptr, nullptr, const_cast<wchar_t*>(L"COM7:"), printer, &port, &table));
    ASSERT_TRUE(startDoc(port, printer, 0, 1, nullptr));
    ASSERT_TRUE(endDoc(port));
    ASSERT_EQ(FakeHostPort::endDocs, 0);

    ::FreeLibrary(module);
    EXPECT_TRUE(IsLoaded());

    module = ::LoadLibraryW(path.c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(close(port));
    ::FreeLibrary(module);
    EXPECT_TRUE(WaitUntilUnloaded());
}

TEST_F(PortLifetimeTest, FailedHostOpenThroughTheModule)
{
    testsupport::LoadedModule dll(testsupport::kModuleFileName);
    const auto open = dll.Export<decltype(&PMIE_OpenPortEx)>("PMIE_OpenPortEx");
    ASSERT_NE(open, nullptr);
    FakeHostPort::openOutcome = FakeHostPort::OpenOutcome::Fails;
    MONITOR2 table = FakeHostPort::Table(true);
    HANDLE port = reinterpret_cast<HANDLE>(0x77);
    EXPECT_FALSE(open(nullptr, nullptr, const_cast<wchar_t*>(L"LPT1:"),
                      const_cast<wchar_t*>(m_printer.GetWideText()), &port, &table));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINT_MONITOR));
    EXPECT_EQ(port, reinterpret_cast<HANDLE>(0x77));
}
