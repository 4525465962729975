// Whole jobs through the exports of the built DLL, as the spooler and the host print monitor
// drive them: the spooler cuts its buffers anywhere and offers again what a call did not take,
// and the printer behind the host's port takes its data in uneven bites and now and then stalls
// for a while. Every byte of the job must reach the printer once and in order.
#include "SimHostPort.h"
#include "core/spooler/Printer.h"
#include "core/spooler/TestPrinters.h"
#include "support/ByteCompare.h"
#include "support/SpooledJob.h"
#include "support/TestModule.h"

#include <gmock/gmock.h>

#include <windows.h>
#include <winsplp.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <thread>

using testsupport::FirstDifference;
using testsupport::FirstSeed;
using testsupport::Job;
using testsupport::LoadedModule;
using testsupport::RandomJob;
using testsupport::Spool;
using testsupport::TestDrivers;
using testsupport::TestPrinters;

namespace
{

class WritePathTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    void SetUp() override
    {
        ASSERT_NE(m_dll.Get(), nullptr) << "LoadLibrary failed with " << ::GetLastError();
        ASSERT_TRUE(m_exports.AllFound());
        m_printerName = m_printers.Add(L"Write Path", L"FILE:");
        testsupport::MarkDriverDataInitialized(m_printerName);
    }

    // No read entry point: the port runs without a status-monitor thread.
    HANDLE OpenPort()
    {
        m_host.Remove(&MONITOR2::pfnReadPort);
        HANDLE port = nullptr;
        std::wstring portName = testsupport::UniqueName(L"WPT");
        EXPECT_TRUE(m_exports.open(nullptr, m_host.MonitorHandle(), portName.data(),
                                   const_cast<wchar_t*>(m_printerName.GetWideText()), &port,
                                   m_host.Table()));
        return port;
    }

    bool StartJob(HANDLE port, DWORD jobId)
    {
        DOC_INFO_1W info{const_cast<wchar_t*>(L"label run"), nullptr, const_cast<wchar_t*>(L"RAW")};
        return m_exports.startDoc(port, const_cast<wchar_t*>(m_printerName.GetWideText()), jobId, 1,
                                  reinterpret_cast<BYTE*>(&info)) != FALSE;
    }

    LoadedModule m_dll{testsupport::kModuleFileName};
    testsupport::PortExports m_exports{m_dll};
    sim::SimHostPort m_host;
    TestPrinters m_printers;
    OString m_printerName;
};

// Stalls the printer for a while from beside the spooler's thread, which is inside a write.
class Stall
{
public:
    Stall(sim::SimHostPort& host, uint32_t cutSeed)
        : m_host(host)
    {
        m_host.SetWriteMode(sim::WriteMode::Stall);
        m_thread = std::thread([this, cutSeed] {
            ::Sleep(150);
            m_host.SetWriteMode(sim::WriteMode::Cut, ERROR_GEN_FAILURE, cutSeed);
        });
    }
    ~Stall() { m_thread.join(); }
    Stall(const Stall&) = delete;
    Stall& operator=(const Stall&) = delete;

private:
    sim::SimHostPort& m_host;
    std::thread m_thread;
};

TEST_F(WritePathTest, EveryByteReachesThePrinterOnceAndInOrderWhereverTheWritesAreCut)
{
    const uint32_t firstSeed = FirstSeed("WritePathTest", "TARNVIK_WRITE_SEED");
    constexpr int Seeds = 40;
    HANDLE port = OpenPort();
    ASSERT_NE(port, nullptr);
    size_t sent = 0;
    for (int i = 0; i < Seeds; ++i)
    {
        const uint32_t seed = firstSeed + static_cast<uint32_t>(i);
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        std::mt19937 random(seed);
        const Job job = RandomJob(random);
        m_host.SetWriteMode(sim::WriteMode::Cut, ERROR_GEN_FAILURE, seed);
        const size_t maxCut = std::uniform_int_distribution<size_t>(1, 4096)(random);

        ASSERT_TRUE(StartJob(port, 100 + static_cast<DWORD>(i)));
        {
            // Every fourth job meets a printer that stops taking data for a while.
            std::optional<Stall> stall;
            if (i % 4 == 0)
                stall.emplace(m_host, seed);
            Spool(m_exports.write, port, job.stream, random, maxCut);
        }
        EXPECT_TRUE(m_exports.endDoc(port));
        const std::vector<BYTE> written = m_host.Written();
        const std::string received(written.begin() + static_cast<std::ptrdiff_t>(sent),
                                   written.end());
        sent = written.size();
        ASSERT_EQ(FirstDifference(received, job.expected), std::string::npos)
            << "received " << received.size() << " of " << job.expected.size();
    }
    EXPECT_TRUE(m_exports.close(port));
}

} // namespace
