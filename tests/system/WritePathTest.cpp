// Whole jobs through the exports of the built DLL, as the spooler and the host print monitor
// drive them: the spooler cuts its buffers anywhere and offers again what a call did not take,
// and the printer behind the host's port takes its data in uneven bites and now and then stalls
// for a while. Every byte of the job must reach the printer once and in order.
#include "SimHostPort.h"
#include "core/spooler/Printer.h"
#include "core/spooler/TestPrinters.h"
#include "support/ByteCompare.h"
#include "support/TestModule.h"

#include <gmock/gmock.h>

#include <windows.h>
#include <winsplp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>

using testsupport::FirstDifference;
using testsupport::LoadedModule;
using testsupport::TestDrivers;
using testsupport::TestPrinters;

namespace
{

using OpenPortEx = BOOL(WINAPI*)(HANDLE, HANDLE, LPWSTR, LPWSTR, HANDLE*, MONITOR2*);
using StartDocPort = BOOL(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD, BYTE*);
using WritePort = BOOL(WINAPI*)(HANDLE, BYTE*, DWORD, DWORD*);
using EndDocPort = BOOL(WINAPI*)(HANDLE);
using ClosePort = BOOL(WINAPI*)(HANDLE);

// A job and the bytes that the printer must receive for it.
struct Job
{
    std::string stream;
    std::string expected;

    void Plain(const std::string& text)
    {
        stream += text;
        expected += text;
    }
    void Markup(const std::string& markup, const std::string& output)
    {
        stream += markup;
        expected += output;
    }
};

// Print data with the bytes that trouble a parser: '<' that opens no element, and beginnings
// of the root tag that break off, but never the root tag itself.
std::string RandomPlain(std::mt19937& random, size_t length)
{
    static constexpr const char* Traps[] = {"<", "<z", "<za", "<zar", "<zarq", "<<za", ">", "&"};
    std::string text;
    while (text.size() < length)
    {
        if (std::uniform_int_distribution<int>(0, 15)(random) == 0)
        {
            text += Traps[std::uniform_int_distribution<size_t>(0, std::size(Traps) - 1)(random)];
            continue;
        }
        char byte = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
        if (byte == '<')
            byte = '_';
        text += byte;
    }
    // A trap followed by the right random bytes would be a root tag after all.
    for (size_t at = text.find("<zarp"); at != std::string::npos; at = text.find("<zarp", at))
        text[at + 4] = 'q';
    // A trap at the end must not join the next piece into the root tag.
    return text + "_";
}

Job RandomJob(std::mt19937& random)
{
    Job job;
    const int pieces = std::uniform_int_distribution<int>(4, 12)(random);
    for (int i = 0; i < pieces; ++i)
    {
        switch (std::uniform_int_distribution<int>(0, 3)(random))
        {
        case 0:
            job.Markup("<zarp>a<page quantity='1'/>b</zarp>", "ab");
            break;
        case 1:
            job.Markup("<zarp><packet>packet-" + std::to_string(i) + "</packet></zarp>",
                       "packet-" + std::to_string(i));
            break;
        case 2:
            job.Markup("<zarp>x&lt;y</zarp>", "x<y");
            break;
        default:
            break;
        }
        job.Plain(RandomPlain(random, std::uniform_int_distribution<size_t>(0, 3000)(random)));
    }
    // The start of a root tag that the job never completes is print data too.
    job.Plain("<zar");
    return job;
}

class WritePathTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    void SetUp() override
    {
        ASSERT_NE(m_dll.Get(), nullptr) << "LoadLibrary failed with " << ::GetLastError();
        m_open = m_dll.Export<OpenPortEx>("PMIE_OpenPortEx");
        m_startDoc = m_dll.Export<StartDocPort>("PMIE_StartDocPort");
        m_write = m_dll.Export<WritePort>("PMIE_WritePort");
        m_endDoc = m_dll.Export<EndDocPort>("PMIE_EndDocPort");
        m_close = m_dll.Export<ClosePort>("PMIE_ClosePort");
        ASSERT_TRUE(m_open && m_startDoc && m_write && m_endDoc && m_close);
        m_printerName = m_printers.Add(L"Write Path", L"FILE:");
        MarkDriverDataInitialized();
    }

    // The port waits for the driver's data before it makes its connection.
    void MarkDriverDataInitialized()
    {
        const Printer printer = TestPrinters::OpenForAdministration(m_printerName);
        ASSERT_TRUE(printer);
        BYTE initialized = 1;
        ASSERT_EQ(::SetPrinterDataW(printer.Handle(),
                                    const_cast<wchar_t*>(L"Driver Data Initialized"), REG_BINARY,
                                    &initialized, 1),
                  static_cast<DWORD>(ERROR_SUCCESS));
    }

    // No read entry point: the port runs without a status-monitor thread.
    HANDLE OpenPort()
    {
        m_host.Remove(&MONITOR2::pfnReadPort);
        HANDLE port = nullptr;
        std::wstring portName = testsupport::UniqueName(L"WPT");
        EXPECT_TRUE(m_open(nullptr, m_host.MonitorHandle(), portName.data(),
                           const_cast<wchar_t*>(m_printerName.GetWideText()), &port,
                           m_host.Table()));
        return port;
    }

    bool StartJob(HANDLE port, DWORD jobId)
    {
        DOC_INFO_1W info{const_cast<wchar_t*>(L"label run"), nullptr, const_cast<wchar_t*>(L"RAW")};
        return m_startDoc(port, const_cast<wchar_t*>(m_printerName.GetWideText()), jobId, 1,
                          reinterpret_cast<BYTE*>(&info)) != FALSE;
    }

    // The spooler's side: buffers cut anywhere; after TRUE the bytes behind the written count
    // come next, after FALSE the same buffer comes again.
    void Spool(HANDLE port, const std::string& stream, std::mt19937& random, size_t maxCut)
    {
        size_t position = 0;
        size_t cut = 0;
        bool again = false;
        int calls = 0;
        while (position < stream.size())
        {
            ASSERT_LT(++calls, 200000) << "the port stopped taking data at " << position;
            if (!again)
                cut = std::uniform_int_distribution<size_t>(
                    1, std::min(maxCut, stream.size() - position))(random);
            DWORD written = 0xDEADBEEF;
            auto* bytes = reinterpret_cast<BYTE*>(const_cast<char*>(stream.data() + position));
            const BOOL ok = m_write(port, bytes, static_cast<DWORD>(cut), &written);
            again = !ok;
            if (!ok)
                continue;
            ASSERT_LE(written, cut);
            position += written;
        }
    }

    LoadedModule m_dll{testsupport::kModuleFileName};
    sim::SimHostPort m_host;
    TestPrinters m_printers;
    OString m_printerName;
    OpenPortEx m_open = nullptr;
    StartDocPort m_startDoc = nullptr;
    WritePort m_write = nullptr;
    EndDocPort m_endDoc = nullptr;
    ClosePort m_close = nullptr;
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
    // TARNVIK_WRITE_SEED replays a run that failed.
    const char* replay = std::getenv("TARNVIK_WRITE_SEED");
    const uint32_t firstSeed = replay != nullptr
                                   ? static_cast<uint32_t>(std::strtoul(replay, nullptr, 10))
                                   : std::random_device{}();
    std::printf("WritePathTest seeds from %u\n", firstSeed);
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
            Spool(port, job.stream, random, maxCut);
        }
        EXPECT_TRUE(m_endDoc(port));
        const std::vector<BYTE> written = m_host.Written();
        const std::string received(written.begin() + static_cast<std::ptrdiff_t>(sent),
                                   written.end());
        sent = written.size();
        ASSERT_EQ(FirstDifference(received, job.expected), std::string::npos)
            << "received " << received.size() << " of " << job.expected.size();
    }
    EXPECT_TRUE(m_close(port));
}

} // namespace
