// The spooler's process runs out of memory in the middle of a job or a web request: through the
// exports of the test build of the DLL, the first, the second, ... allocation of the calling
// thread fails, one per run, until a run needs fewer allocations than the one chosen. Each run
// must end in the right result or a clean error (FALSE or handle 0 with the last error set, an
// error response), never a crash or a wrong byte at the printer. After each run another thread
// prints the next job, asks the port a question in a value name, sends a web request and opens
// and closes a port: every lock that the failed run took must have been let go, and the port
// must still print exactly what it is given.
#include "failing_allocations/FailingAllocations.h"
#include "SimHostPort.h"
#include "SimPrinter.h"
#include "core/registry/PrinterRegistry.h"
#include "core/spooler/Printer.h"
#include "core/spooler/TestPrinters.h"
#include "portmon/PackagedPrinter.h"
#include "support/ByteCompare.h"
#include "support/SpooledJob.h"
#include "support/TcpPortSettings.h"
#include "support/TestModule.h"
#include "support/WebServerCalls.h"

#include <gmock/gmock.h>

#include <windows.h>
#include <winsplp.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using testsupport::FirstDifference;
using testsupport::HttpAnswer;
using testsupport::LoadedModule;
using testsupport::PackagedPrinter;
using testsupport::TcpPortAddress;
using testsupport::TcpPortSettings;
using testsupport::TestDrivers;
using testsupport::TestPrinters;
using testsupport::UrlEncoded;

namespace
{

using namespace std::string_literals;
using namespace std::string_view_literals;

constexpr DWORD kWaitMs = 10000;
// A run that needs more calls than this is stuck, not unlucky.
constexpr int kMaxCallsPerRun = 100;
// Far above what one job or request allocates: a sweep that gets there would never end.
constexpr uint32_t kMostAllocations = 20000;
// The 32-bit build runs in a virtual machine, about nine times slower: there a sweep fails only
// every eighth allocation, from a seeded start, so that runs one after another cover them all.
#if defined(_WIN64)
constexpr uint32_t kTargetStride = 1;
#else
constexpr uint32_t kTargetStride = 8;
#endif

// Text, elements whose answers join it, an entity, a page and the end of the job's data, with a
// root tag that the spooler's buffers cut.
constexpr std::string_view kJobStream = "label-1 <zarp>x&lt;y<encode out='hex'>ab</encode>"
                                        "<page quantity='1'/></zarp> tail<zarp><end/></zarp>";
constexpr std::string_view kJobPrinted = "label-1 x<y6162 tail";
constexpr wchar_t kConfigModule[] = L"Tarnvik_ConfigModule_TST.dll";
// The module watches TCP/IP ports (capability word 1, bit 3).
constexpr wchar_t kMonitorVariable[] = L"TARNVIK_CONFIG_MONITOR";
constexpr wchar_t kWatchesTcp[] = L"version=2 caps1=0x8 caps0=0";
constexpr char kWebZarp[] = "<encode out='hex'>ab</encode>|<encode in='base64'>YWI=</encode>";
constexpr std::string_view kWebAnswer = "6162|ab\0"sv;

std::string Text(const std::vector<BYTE>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// A call that the failed allocation refused, with the last error it left.
struct Refusal
{
    std::string call;
    DWORD lastError;
};

// The printer's port: on its own, or watched by its status-monitor thread through the test
// family's status module, which adds status publication, job records and page ends to a job.
struct PortSetup
{
    const char* name;
    bool watched;
    // Runs on a watched port wait for the printer's status, so they fail only every stride-th
    // allocation, from a seeded start.
    uint32_t stride;
};

class FailingAllocationsTest : public ::testing::TestWithParam<PortSetup>
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    void SetUp() override
    {
        m_stride = GetParam().stride * kTargetStride;
        m_firstToFail = 1 + testsupport::FirstSeed("FailingAllocationsTest",
                                                   "TARNVIK_FAILING_ALLOCATIONS_SEED") %
                                m_stride;
        ASSERT_NE(m_dll.Get(), nullptr) << "LoadLibrary failed with " << ::GetLastError();
        ASSERT_TRUE(m_ports.AllFound() && m_web.AllFound() && m_arm && m_disarm);
        ASSERT_TRUE(m_printer);
        if (GetParam().watched)
        {
            m_package = std::make_unique<PackagedPrinter>(L"Failing Allocations Watched");
            m_package->AddModule(kConfigModule);
            m_printerName = m_package->Name();
            MoveToTcpPort();
            ::SetEnvironmentVariableW(kMonitorVariable, kWatchesTcp);
            // Asked often, so that a job does not sit out long intervals.
            SetNumber("Settings:Status/Status Monitoring Mode", 1);
            SetNumber("Settings:Status/Active Polling Interval", 20);
            SetNumber("Settings:Status/Idle Polling Interval", 20);
        }
        else
        {
            m_printerName = m_printers.Add(L"Failing Allocations", m_tcpPort.PortName().c_str());
            // No read entry point: no status-monitor thread.
            m_host.Remove(&MONITOR2::pfnReadPort);
        }
        testsupport::MarkDriverDataInitialized(m_printerName);
        // Each document has a connection of its own, closed at its end.
        SetNumber("Settings:TCP Port Delayed Close Period", 0);
        m_port = OpenPort(m_host);
        ASSERT_NE(m_port, nullptr);
        // The probe's second port has no status-monitor thread, whose stop would take longer
        // than the rest of the probe.
        m_secondHost.Remove(&MONITOR2::pfnReadPort);
        m_server = m_web.initialize();
        ASSERT_NE(m_server, 0u);
    }

    void TearDown() override
    {
        if (m_port != nullptr)
        {
            EXPECT_TRUE(m_ports.close(m_port));
        }
        ::SetEnvironmentVariableW(kMonitorVariable, nullptr);
    }

    void SetNumber(const char* setting, DWORD value) const
    {
        PrinterRegistry registry(m_printerName);
        ASSERT_GT(registry.SetValue(OString(setting), &value, sizeof(value), REG_DWORD), 0);
    }

    // The web finds the port by the printer's port name.
    void MoveToTcpPort() const
    {
        const Printer printer = TestPrinters::OpenForAdministration(m_printerName);
        const auto record = printer.GetPrinter<PRINTER_INFO_2W>();
        ASSERT_TRUE(record);
        PRINTER_INFO_2W changed = *record;
        std::wstring portName = m_tcpPort.PortName();
        changed.pPortName = portName.data();
        ASSERT_TRUE(::SetPrinterW(printer.Handle(), 2, reinterpret_cast<BYTE*>(&changed), 0));
    }

    HANDLE OpenPort(sim::SimHostPort& host)
    {
        HANDLE port = nullptr;
        std::wstring portName = m_tcpPort.PortName();
        if (!m_ports.open(nullptr, host.MonitorHandle(), portName.data(),
                          const_cast<wchar_t*>(m_printerName.GetWideText()), &port, host.Table()))
            return nullptr;
        return port;
    }

    // The spooler's job for the document, as an application's StartDoc leaves it.
    DWORD SpoolerJob() const
    {
        const Printer printer = TestPrinters::OpenForAdministration(m_printerName);
        DOC_INFO_1W info{const_cast<wchar_t*>(L"label run"), nullptr, const_cast<wchar_t*>(L"RAW")};
        return ::StartDocPrinterW(printer.Handle(), 1, reinterpret_cast<BYTE*>(&info));
    }

    // FALSE must come with a reason for the spooler.
    static void Refused(std::vector<Refusal>& refusals, const char* call)
    {
        refusals.push_back({call, ::GetLastError()});
    }

    // One job as the spooler carries it: a refused start is tried again, a refused write offers
    // the same bytes again, and the spooler cuts its buffers where the root tag begins.
    bool SpoolJob(DWORD jobId, std::vector<Refusal>& refusals) const
    {
        DOC_INFO_1W info{const_cast<wchar_t*>(L"label run"), nullptr, const_cast<wchar_t*>(L"RAW")};
        auto* printer = const_cast<wchar_t*>(m_printerName.GetWideText());
        int calls = 0;
        while (!m_ports.startDoc(m_port, printer, jobId, 1, reinterpret_cast<BYTE*>(&info)))
        {
            Refused(refusals, "PMIE_StartDocPort");
            if (++calls > kMaxCallsPerRun)
                return false;
        }
        const size_t cuts[] = {10, kJobStream.size()};
        size_t position = 0;
        for (const size_t cut : cuts)
        {
            while (position < cut)
            {
                if (++calls > kMaxCallsPerRun)
                    return false;
                DWORD written = 0xDEADBEEF;
                auto* bytes =
                    reinterpret_cast<BYTE*>(const_cast<char*>(kJobStream.data()) + position);
                if (!m_ports.write(m_port, bytes, static_cast<DWORD>(cut - position), &written))
                {
                    Refused(refusals, "PMIE_WritePort");
                    continue;
                }
                if (written > cut - position)
                    return false;
                position += written;
            }
        }
        if (!m_ports.endDoc(m_port))
            Refused(refusals, "PMIE_EndDocPort");
        return true;
    }

    std::string ZarpRequest(const std::string& transactId) const
    {
        return "GET /zarp?printer=" + UrlEncoded(m_printerName) +
               "&zarp=" + UrlEncoded(std::string(kWebZarp)) + "&transactid=" + transactId +
               " HTTP/1.1\r\n\r\n";
    }

    // One web request as the host makes it: handed over, its length and bytes read, released.
    // Empty when a call was refused.
    std::string WebRequest(const std::string& request, std::vector<Refusal>& refusals) const
    {
        BOOL persist = FALSE;
        int hostData = 0;
        const uint64_t response =
            m_web.handle(m_server, request.data(), static_cast<uint32_t>(request.size()),
                         L"127.0.0.1", &hostData, &persist);
        if (response == 0)
        {
            Refused(refusals, "WSIE_HandleServerRequest");
            return {};
        }
        std::string bytes(m_web.length(m_server, response), '\0');
        if (bytes.empty())
            Refused(refusals, "WSIE_GetResponseLength");
        else if (!m_web.read(m_server, response, bytes.data(), static_cast<uint32_t>(bytes.size())))
        {
            Refused(refusals, "WSIE_GetResponse");
            bytes.clear();
        }
        while (!m_web.release(m_server, response))
        {
            Refused(refusals, "WSIE_ReleaseResponse");
            if (refusals.size() > 1)
                break;
        }
        return bytes;
    }

    // What another thread finds after a run: the next job, a request in a value name, a web
    // request and a second port all get through, so no lock of the port is left taken. A lock
    // left taken hangs the thread, and the runner ends the test.
    struct Probe
    {
        std::vector<Refusal> refusals;
        bool jobSpooled = false;
        std::string valueAnswer;
        std::string webAnswer;
        bool secondPortOpened = false;
    };

    Probe ProbeFromAnotherThread(DWORD jobId, const std::string& webRequest)
    {
        Probe probe;
        std::thread([&] {
            probe.jobSpooled = SpoolJob(jobId, probe.refusals);
            std::wstring name = L"<encode out='hex'>ab</encode>";
            std::vector<char> out(256);
            DWORD returned = 0;
            if (m_ports.getData(m_port, 0, name.data(), nullptr, 0, out.data(),
                                static_cast<DWORD>(out.size()), &returned))
                probe.valueAnswer.assign(out.data(), std::min<DWORD>(returned, 256));
            probe.webAnswer = WebRequest(webRequest, probe.refusals);
            const HANDLE second = OpenPort(m_secondHost);
            probe.secondPortOpened = second != nullptr && m_ports.close(second);
        }).join();
        return probe;
    }

    void ExpectProbeGotThrough(const Probe& probe, const std::string& webAnswer,
                               const std::string& printed)
    {
        EXPECT_TRUE(probe.jobSpooled);
        for (const Refusal& refusal : probe.refusals)
            ADD_FAILURE() << "after the run, " << refusal.call << " failed with "
                          << refusal.lastError;
        EXPECT_EQ(probe.valueAnswer, "6162");
        EXPECT_EQ(testsupport::ParseHttpAnswer(probe.webAnswer).body, webAnswer);
        EXPECT_TRUE(probe.secondPortOpened);
        // The printer has every job exactly once: the failed run's and the probe's.
        ASSERT_TRUE(m_printer.WaitForBytes(printed.size(), kWaitMs))
            << "the printer has " << m_printer.Received().size() << " of " << printed.size();
        const std::string received = Text(m_printer.Received());
        EXPECT_EQ(FirstDifference(received, printed), std::string::npos)
            << "received " << received.size() << " of " << printed.size();
    }

    // Every refusal carries an error for the caller; one failed allocation refuses one call.
    static void ExpectCleanRefusals(const std::vector<Refusal>& refusals)
    {
        for (const Refusal& refusal : refusals)
            EXPECT_NE(refusal.lastError, 0u) << refusal.call << " failed without an error";
        EXPECT_LE(refusals.size(), 1u);
    }

    LoadedModule m_dll{kFailingAllocationsModule};
    testsupport::PortExports m_ports{m_dll};
    testsupport::WebExports m_web{m_dll};
    FailingAllocationsArmExport m_arm =
        m_dll.Export<FailingAllocationsArmExport>("FailingAllocations_Arm");
    FailingAllocationsDisarmExport m_disarm =
        m_dll.Export<FailingAllocationsDisarmExport>("FailingAllocations_Disarm");
    sim::SimHostPort m_host;
    sim::SimHostPort m_secondHost;
    sim::SimPrinter m_printer;
    TcpPortSettings m_tcpPort{testsupport::UniqueName(L"IP_127.0.0.1_"),
                              TcpPortAddress{.portNumber = m_printer.Port()}};
    TestPrinters m_printers;
    std::unique_ptr<PackagedPrinter> m_package;
    OString m_printerName;
    HANDLE m_port = nullptr;
    uint64_t m_server = 0;
    uint32_t m_stride = 1;
    uint32_t m_firstToFail = 1;
};

TEST_P(FailingAllocationsTest, EachAllocationOfAJobMayFailAndTheJobStillPrintsOnceAndTheNextToo)
{
    std::string printed;
    uint32_t counted = 0;
    for (uint32_t failAt = m_firstToFail; failAt < kMostAllocations; failAt += m_stride)
    {
        SCOPED_TRACE(::testing::Message() << "allocation " << failAt << " failed");
        const DWORD jobId = SpoolerJob();
        ASSERT_NE(jobId, 0u);
        std::vector<Refusal> refusals;
        m_arm(failAt);
        const bool spooled = SpoolJob(jobId, refusals);
        counted = m_disarm();
        ASSERT_TRUE(spooled) << "the port stopped taking the job";
        ExpectCleanRefusals(refusals);
        printed += kJobPrinted;

        const DWORD nextJob = SpoolerJob();
        ASSERT_NE(nextJob, 0u);
        const Probe probe = ProbeFromAnotherThread(nextJob, ZarpRequest(""));
        printed += kJobPrinted;
        ExpectProbeGotThrough(probe, std::string(kWebAnswer), printed);
        if (HasFailure() || counted < failAt)
            break;
    }
    std::printf("a job on the %s port made %u allocations\n", GetParam().name, counted);
}

TEST_P(FailingAllocationsTest, EachAllocationOfAWebRequestMayFailAndTheAnswerIsRightOrAnError)
{
    std::string printed;
    uint32_t counted = 0;
    for (uint32_t failAt = m_firstToFail; failAt < kMostAllocations; failAt += m_stride)
    {
        SCOPED_TRACE(::testing::Message() << "allocation " << failAt << " failed");
        // A transaction of its own in each run, answered again from its signature.
        char transactId[16];
        std::snprintf(transactId, sizeof transactId, "%08X", failAt);
        const std::string request = ZarpRequest(transactId);
        // The transaction element leads the answer.
        const std::string expected = "TID"s + transactId + ";" + std::string(kWebAnswer);
        std::vector<Refusal> refusals;
        m_arm(failAt);
        const std::string bytes = WebRequest(request, refusals);
        counted = m_disarm();
        ExpectCleanRefusals(refusals);
        if (!bytes.empty())
        {
            const HttpAnswer answer = testsupport::ParseHttpAnswer(bytes);
            if (answer.statusLine == "HTTP/1.1 200 OK")
            {
                EXPECT_EQ(answer.body, expected);
            }
        }

        const DWORD nextJob = SpoolerJob();
        ASSERT_NE(nextJob, 0u);
        const Probe probe = ProbeFromAnotherThread(nextJob, request);
        printed += kJobPrinted;
        ExpectProbeGotThrough(probe, expected, printed);
        if (HasFailure() || counted < failAt)
            break;
    }
    std::printf("a web request to the %s port made %u allocations\n", GetParam().name, counted);
}

INSTANTIATE_TEST_SUITE_P(Ports, FailingAllocationsTest,
                         ::testing::Values(PortSetup{"plain", false, 1},
                                           PortSetup{"watched", true, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
