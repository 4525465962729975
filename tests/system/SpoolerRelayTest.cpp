// Requests relayed through the spooler to the loaded DLL: the spooler opens the port of a
// printer that no port serves yet, as a real one does, keeps it open for the next request, and
// passes the printer-data name to the port, whose answer replaces the stored request.
#include "core/registry/ORegistry.h"
#include "core/spooler/Printer.h"
#include "core/spooler/TestPrinters.h"
#include "portmon/FakeHostPort.h"
#include "support/SpooledJob.h"
#include "support/TestModule.h"

#include "SimSpooler.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace
{

using testsupport::FakeHostPort;
using testsupport::TestDrivers;
using testsupport::TestPrinters;

class SpoolerRelaySystemTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    SpoolerRelaySystemTest()
    {
        FakeHostPort::Reset();
        m_printer = m_printers.Add(L"Relayed Printer", L"RELAYED:");
        testsupport::MarkDriverDataInitialized(m_printer);
        const SimSpoolerPortMonitor monitor =
            SimSpoolerPortMonitorOf(m_dll.Get(), nullptr, &m_table);
        SimSpooler_SetPortMonitor(&monitor);
    }
    ~SpoolerRelaySystemTest() override
    {
        SimSpooler_SetPortMonitor(nullptr);
        ORegistry registry;
        for (const OString& path : m_stored)
            registry.Delete(path, false);
    }

    OString Store(const std::string& id, const std::string& request)
    {
        OString path = OString("LOCAL:ZARP/") + id.c_str();
        m_stored.push_back(path);
        ORegistry registry;
        EXPECT_EQ(
            registry.SetValue(path, request.data(), static_cast<DWORD>(request.size()), REG_BINARY),
            static_cast<int>(request.size()));
        return path;
    }

    static std::string Stored(const OString& path)
    {
        ORegistry registry;
        char bytes[256] = {};
        const int read = registry.QueryValue(path, bytes, sizeof bytes);
        return std::string(bytes, read > 0 ? static_cast<size_t>(read) : 0);
    }

    struct Answer
    {
        DWORD result;
        DWORD needed;
        uint32_t length;
    };

    // The printer data as the relay asks for it.
    Answer Ask(const std::string& id) const
    {
        const Printer printer = Printer::Open(m_printer, PRINTER_ACCESS_ADMINISTER);
        EXPECT_TRUE(printer);
        const std::string name = std::string("ZARP:") + m_printer.GetNarrowText() + "," + id;
        Answer answer{};
        DWORD type = REG_NONE;
        answer.result = ::GetPrinterDataA(printer.Handle(), const_cast<char*>(name.c_str()), &type,
                                          reinterpret_cast<BYTE*>(&answer.length),
                                          sizeof answer.length, &answer.needed);
        return answer;
    }

    testsupport::LoadedModule m_dll{testsupport::kModuleFileName};
    MONITOR2 m_table = FakeHostPort::Table(false);
    TestPrinters m_printers;
    OString m_printer;
    std::vector<OString> m_stored;
};

} // namespace

TEST_F(SpoolerRelaySystemTest, SpoolerOpensThePortOnceAndThePortAnswersInThePlaceOfTheRequest)
{
    const OString first = Store("00000000075BCD15", "<encode out='base64'>abc</encode>");
    const Answer answer = Ask("00000000075BCD15");
    EXPECT_EQ(answer.result, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(answer.needed, 4u);
    EXPECT_EQ(answer.length, 4u);
    EXPECT_EQ(Stored(first), "YWJj");
    EXPECT_EQ(FakeHostPort::opens, 1);
    EXPECT_EQ(SimSpooler_OpenPortCount(), 1u);

    // The port stays open for the next request.
    const OString second = Store("00000000075BCD16", "<encode in='base64'>YWJj</encode>");
    EXPECT_EQ(Ask("00000000075BCD16").length, 3u);
    EXPECT_EQ(Stored(second), "abc");
    EXPECT_EQ(FakeHostPort::opens, 1);

    // The relay's own request answers nothing, which the port reports as a failure.
    Store("00000000075BCD17", "<network action='start'/>");
    EXPECT_EQ(Ask("00000000075BCD17").result, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(FakeHostPort::opens, 1);

    SimSpooler_SetPortMonitor(nullptr);
    EXPECT_EQ(FakeHostPort::closes, 1);
}
