// Jobs on a watched TCP/IP printer, through the exports of the built DLL: the port's status
// thread asks the simulated printer through the test family's status module, and the write path
// holds the job while the printer cannot print, paces its data by the printer's input buffer,
// and verifies pages and the end of the job. However the spooler cuts its writes and however
// often it must offer them again, every label reaches the printer once and in order.
#include "SimHostPort.h"
#include "SimPrinter.h"
#include "SimSpooler.h"
#include "SimStatusLanguage.h"
#include "core/registry/PrinterRegistry.h"
#include "core/spooler/Printer.h"
#include "core/spooler/TestPrinters.h"
#include "portmon/PackagedPrinter.h"
#include "support/ByteCompare.h"
#include "support/SpooledJob.h"
#include "support/TcpPortSettings.h"
#include "support/TestModule.h"

#include <gmock/gmock.h>

#include <windows.h>
#include <winsplp.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>

using testsupport::FirstDifference;
using testsupport::FirstSeed;
using testsupport::LoadedModule;
using testsupport::PackagedPrinter;
using testsupport::TcpPortAddress;
using testsupport::TcpPortSettings;
using testsupport::TestDrivers;
using testsupport::TestPrinters;
namespace State = simlanguage::State;

namespace
{

constexpr DWORD kWaitMs = 20000;
constexpr wchar_t kConfigModule[] = L"Tarnvik_ConfigModule_TST.dll";
constexpr wchar_t kMonitorVariable[] = L"TARNVIK_CONFIG_MONITOR";
constexpr wchar_t kModuleLogVariable[] = L"TARNVIK_CONFIG_LOG";
// The module watches TCP/IP ports (capability word 1, bit 3) and reports what caps0 says.
constexpr wchar_t kWatchesTcp[] = L"version=2 caps1=0x8 caps0=";

// Bits of the status module's capability word 0 that the write path reads.
constexpr DWORD kReportsInputBuffer = 0x1;
constexpr DWORD kVerifyOnlyErrors = 0x20;
constexpr DWORD kVerifyWhenQueueHoldsOne = 0x40;

using GetPrinterDataFromPortExport = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, void*, DWORD, void*,
                                                   DWORD, DWORD*);

std::string Text(const std::vector<BYTE>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The notifications of the job's course that the status module heard since its log was
// cleared, in order; those of the status traffic are left out.
std::wstring JobNotifications()
{
    std::wstring log(8192, L'\0');
    log.resize(::GetEnvironmentVariableW(kModuleLogVariable, log.data(), 8192));
    const std::wstring mark = L"mnotify:";
    std::wstring heard;
    for (size_t at = log.find(mark); at != std::wstring::npos; at = log.find(mark, at + 1))
    {
        const size_t from = at + mark.size();
        const std::wstring code = log.substr(from, log.find(L' ', from) - from);
        if (code == L"11" || code == L"12" || code == L"13" || code == L"15")
            heard += (heard.empty() ? L"" : L" ") + code;
    }
    return heard;
}

// Waits for a state that another thread brings about; false when it has not come in time.
template <typename Condition>
bool WaitFor(Condition condition, DWORD timeoutMs = kWaitMs)
{
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    while (!condition())
    {
        if (::GetTickCount64() >= deadline)
            return false;
        ::Sleep(10);
    }
    return true;
}

// A job of labels, each closed by a page element, and what the printer must print of it.
struct LabelJob
{
    std::string body;     // the labels with their page elements
    std::string expected; // the labels alone
    static constexpr const char* End = "<zarp><end/></zarp>";
    int pages = 0;
};

LabelJob MakeLabelJob(int labels, size_t labelBytes)
{
    LabelJob job;
    for (int i = 0; i < labels; ++i)
    {
        std::string label = "^XA^FO40,40^A0N,50,50^FDParcel " + std::to_string(i + 1) + "^FS";
        while (label.size() + 4 < labelBytes)
            label += static_cast<char>('a' + (label.size() % 26));
        label += "^XZ";
        // The line's end behind the element is the text that closes the page.
        job.body += label + "<zarp><page quantity='1'/></zarp>\n";
        job.expected += label + "\n";
    }
    job.pages = labels;
    return job;
}

// The spooler's side of one document: pieces cut anywhere; after TRUE the bytes behind the
// written count come next, after FALSE the same piece again after a short pause, as the
// spooler retries a port that reported an error. It notes every error that a FALSE carried.
class SpoolerWrites
{
public:
    SpoolerWrites(testsupport::WritePortExport write, HANDLE port)
        : m_write(write)
        , m_port(port)
    {
    }

    void Spool(const std::string& stream, uint32_t seed, size_t maxCut)
    {
        std::mt19937 random(seed);
        size_t position = 0;
        size_t cut = 0;
        bool again = false;
        const ULONGLONG deadline = ::GetTickCount64() + ULONGLONG{4} * kWaitMs;
        while (position < stream.size())
        {
            ASSERT_LT(::GetTickCount64(), deadline)
                << "the port stopped taking data at " << position;
            if (!again)
                cut = std::uniform_int_distribution<size_t>(
                    1, std::min(maxCut, stream.size() - position))(random);
            DWORD written = 0;
            const BOOL ok = Offer(stream.substr(position, cut), written);
            again = !ok;
            if (ok)
                position += written;
            else
                ::Sleep(5);
        }
    }

    BOOL Offer(std::string piece, DWORD& written)
    {
        written = 0xDEADBEEF;
        const BOOL ok = m_write(m_port, reinterpret_cast<BYTE*>(piece.data()),
                                static_cast<DWORD>(piece.size()), &written);
        if (!ok)
        {
            const DWORD error = ::GetLastError();
            m_lastError = error;
            ++m_refusals;
            if (error == ERROR_OUT_OF_PAPER)
                m_outOfPaper = true;
            if (error == ERROR_NOT_READY)
                m_notReady = true;
            if (error == ERROR_IO_DEVICE)
                m_ioDevice = true;
        }
        else
        {
            EXPECT_LE(written, piece.size());
        }
        return ok;
    }

    DWORD LastError() const { return m_lastError; }
    int Refusals() const { return m_refusals; }
    bool SawOutOfPaper() const { return m_outOfPaper; }
    bool SawNotReady() const { return m_notReady; }
    bool SawIoDevice() const { return m_ioDevice; }

private:
    testsupport::WritePortExport m_write;
    HANDLE m_port;
    std::atomic<DWORD> m_lastError{0};
    std::atomic<int> m_refusals{0};
    std::atomic<bool> m_outOfPaper{false};
    std::atomic<bool> m_notReady{false};
    std::atomic<bool> m_ioDevice{false};
};

class MonitoredJobTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    void SetUp() override
    {
        ASSERT_NE(m_dll.Get(), nullptr) << "LoadLibrary failed with " << ::GetLastError();
        ASSERT_TRUE(m_label);
        m_open = m_dll.Export<testsupport::OpenPortExExport>("PMIE_OpenPortEx");
        m_startDoc = m_dll.Export<testsupport::StartDocPortExport>("PMIE_StartDocPort");
        m_write = m_dll.Export<testsupport::WritePortExport>("PMIE_WritePort");
        m_endDoc = m_dll.Export<testsupport::EndDocPortExport>("PMIE_EndDocPort");
        m_close = m_dll.Export<testsupport::ClosePortExport>("PMIE_ClosePort");
        m_getData = m_dll.Export<GetPrinterDataFromPortExport>("PMIE_GetPrinterDataFromPort");
        ASSERT_TRUE(m_open && m_startDoc && m_write && m_endDoc && m_close && m_getData);
        m_package.AddModule(kConfigModule);
        testsupport::MarkDriverDataInitialized(Name());
        // The socket closes at the end of each document; the printer is watched while a job
        // runs, and asked often, so that a test does not sit out long intervals.
        SetNumber("Settings:TCP Port Delayed Close Period", 0);
        SetNumber("Settings:Status/Status Monitoring Mode", 1);
        SetNumber("Settings:Status/Active Polling Interval", 20);
        SetNumber("Settings:Status/Idle Polling Interval", 20);
    }

    void TearDown() override
    {
        if (m_port != nullptr)
        {
            EXPECT_TRUE(m_close(m_port));
        }
        ::SetEnvironmentVariableW(kMonitorVariable, nullptr);
        ::SetEnvironmentVariableW(kModuleLogVariable, nullptr);
    }

    const OString& Name() const { return m_package.Name(); }

    void SetNumber(const char* setting, DWORD value) const
    {
        PrinterRegistry registry(Name());
        ASSERT_GT(registry.SetValue(OString(setting), &value, sizeof(value), REG_DWORD), 0);
    }

    void SetFlag(const char* setting, bool on) const
    {
        PrinterRegistry registry(Name());
        const BYTE value = on ? 1 : 0;
        ASSERT_GT(registry.SetValue(OString(setting), &value, sizeof(value), REG_BINARY), 0);
    }

    // The port with its status thread; the module is read when the thread starts.
    void OpenPort(DWORD capabilities0)
    {
        const std::wstring monitor = kWatchesTcp + std::to_wstring(capabilities0);
        ::SetEnvironmentVariableW(kMonitorVariable, monitor.c_str());
        std::wstring portName = m_tcpPort.PortName();
        ASSERT_TRUE(m_open(nullptr, m_host.MonitorHandle(), portName.data(),
                           const_cast<wchar_t*>(Name().GetWideText()), &m_port, m_host.Table()));
    }

    // The spooler's job, as an application's StartDoc leaves it, and the port's document.
    void StartJob()
    {
        const Printer printer = TestPrinters::OpenForAdministration(Name());
        DOC_INFO_1W info{const_cast<wchar_t*>(L"labels"), nullptr, const_cast<wchar_t*>(L"RAW")};
        m_jobId = ::StartDocPrinterW(printer.Handle(), 1, reinterpret_cast<BYTE*>(&info));
        ASSERT_NE(m_jobId, 0u);
        ASSERT_TRUE(m_startDoc(m_port, const_cast<wchar_t*>(Name().GetWideText()), m_jobId, 1,
                               reinterpret_cast<BYTE*>(&info)));
    }

    void EndJob()
    {
        EXPECT_TRUE(m_endDoc(m_port));
        // The status polls after the job may have made connections of their own.
        EXPECT_TRUE(m_label.WaitForSenderClose(m_label.Connections(), kWaitMs));
    }

    DWORD PrinterStatusBits() const
    {
        const auto record =
            TestPrinters::OpenForAdministration(Name()).GetPrinter<PRINTER_INFO_2W>();
        return record ? record->Status : 0;
    }

    DWORD JobStatusBits() const
    {
        SimSpoolerJobState state{};
        return SimSpooler_GetJobState(Name().GetWideText(), m_jobId, &state) ? state.status : 0;
    }

    void SetBidirectional(bool on) const
    {
        const Printer printer = TestPrinters::OpenForAdministration(Name());
        const auto record = printer.GetPrinter<PRINTER_INFO_2W>();
        ASSERT_TRUE(record);
        PRINTER_INFO_2W changed = *record;
        changed.Attributes = on ? changed.Attributes | PRINTER_ATTRIBUTE_ENABLE_BIDI
                                : changed.Attributes & ~PRINTER_ATTRIBUTE_ENABLE_BIDI;
        ASSERT_TRUE(::SetPrinterW(printer.Handle(), 2, reinterpret_cast<BYTE*>(&changed), 0));
    }

    void SetPrinterState(uint32_t bits)
    {
        m_label.WithPrinter([bits](sim::SimPrinterEngine& engine) { engine.SetState(bits); });
    }

    void SetSilent(bool silent)
    {
        m_label.WithPrinter([silent](sim::SimPrinterEngine& engine) { engine.SetSilent(silent); });
    }

    // The job's record as the "/job" element reports it.
    std::string JobXml()
    {
        std::wstring request =
            L"<zarp><job action='get' id='" + std::to_wstring(m_jobId) + L"' pages='1'/></zarp>";
        std::string answer(4096, '\0');
        DWORD returned = 0;
        EXPECT_TRUE(m_getData(m_port, 0, request.data(), nullptr, 0, answer.data(),
                              static_cast<DWORD>(answer.size()), &returned));
        answer.resize(std::min<size_t>(returned, answer.size()));
        return answer;
    }

    std::string Received() const { return Text(m_label.Received()); }

    // What the spooler and the printer showed while the printer was out of order.
    struct Interruption
    {
        bool reachedThird = false; // the printer had a third of the job when it broke
        bool held = false;         // the port held the job as the test expected
        DWORD jobBits = 0;
        size_t receivedMeanwhile = 0;
    };

    // Spools the job from a thread of its own, the way the spooler would. A third of the way
    // in, spoil puts the printer out of order; once held says the port holds the job, restore
    // puts it right again, and the job is spooled to its end.
    template <typename Spoil, typename Held, typename Restore>
    Interruption SpoolThroughInterruption(SpoolerWrites& spooler, const LabelJob& job,
                                          size_t maxCut, Spoil spoil, Held held, Restore restore)
    {
        const uint32_t seed = FirstSeed("MonitoredJobTest", "TARNVIK_MONITORED_JOB_SEED");
        std::thread spooling([&] { spooler.Spool(job.body + LabelJob::End, seed, maxCut); });
        Interruption seen;
        seen.reachedThird = m_label.WaitForBytes(job.expected.size() / 3, kWaitMs);
        spoil();
        seen.held = WaitFor(held);
        seen.jobBits = JobStatusBits();
        seen.receivedMeanwhile = m_label.Received().size();
        restore();
        spooling.join();
        EndJob();
        return seen;
    }

    LoadedModule m_dll{testsupport::kModuleFileName};
    sim::SimHostPort m_host; // with its read entry point: the port gets a status thread
    sim::SimPrinter m_label;
    TcpPortSettings m_tcpPort{testsupport::UniqueName(L"IP_127.0.0.1_"),
                              TcpPortAddress{.portNumber = m_label.Port()}};
    PackagedPrinter m_package{L"Monitored Job"};
    testsupport::OpenPortExExport m_open = nullptr;
    testsupport::StartDocPortExport m_startDoc = nullptr;
    testsupport::WritePortExport m_write = nullptr;
    testsupport::EndDocPortExport m_endDoc = nullptr;
    testsupport::ClosePortExport m_close = nullptr;
    GetPrinterDataFromPortExport m_getData = nullptr;
    HANDLE m_port = nullptr;
    DWORD m_jobId = 0;
};

// The printer runs out of paper with most of the job still to come. Its small input buffer
// fills, the write path asks for the printer's status before the next block, and from then on
// refuses the spooler's writes with the printer's own error until the paper is back; the
// spooler shows the printer and the job out of paper meanwhile.
TEST_F(MonitoredJobTest, PaperOutInTheMiddleOfAJobHoldsItUntilThePrinterRecovers)
{
    constexpr uint32_t kBufferBytes = 8192;
    m_label.WithPrinter(
        [](sim::SimPrinterEngine& engine) { engine.SetInputBuffer(kBufferBytes, 2048); });
    OpenPort(kReportsInputBuffer);
    StartJob();
    const LabelJob job = MakeLabelJob(60, 700);

    SpoolerWrites spooler(m_write, m_port);
    int refusedBefore = 0;
    const Interruption seen = SpoolThroughInterruption(
        spooler, job, 2048,
        [&] {
            refusedBefore = spooler.Refusals();
            SetPrinterState(State::PaperOut);
        },
        [&] {
            return (PrinterStatusBits() & PRINTER_STATUS_PAPER_OUT) != 0 &&
                   spooler.Refusals() > refusedBefore;
        },
        [&] { SetPrinterState(0); });

    ASSERT_TRUE(seen.reachedThird);
    EXPECT_TRUE(seen.held) << "printer status 0x" << std::hex << PrinterStatusBits();
    // The first refusal carries the printer's own error; later ones find the held block.
    EXPECT_TRUE(spooler.SawOutOfPaper()) << "last error " << spooler.LastError();
    EXPECT_NE(seen.jobBits & JOB_STATUS_PAPEROUT, 0u)
        << "job status 0x" << std::hex << seen.jobBits;
    EXPECT_LT(seen.receivedMeanwhile, job.expected.size());
    const std::string received = Received();
    EXPECT_EQ(FirstDifference(received, job.expected), std::string::npos)
        << "received " << received.size() << " of " << job.expected.size();
    EXPECT_EQ(m_label.WithPrinter([](sim::SimPrinterEngine& engine) { return engine.Overrun(); }),
              0u);
    // Back to ready: the spooler no longer shows the printer out of paper.
    EXPECT_TRUE(WaitFor([&] { return (PrinterStatusBits() & PRINTER_STATUS_PAPER_OUT) == 0; }));
}

// The status module hears of the job as it goes: its first write, the end of each page, and at
// the job's end that the job is over and that the printer's queue holds at most this one job.
TEST_F(MonitoredJobTest, TheStatusModuleHearsTheFirstWriteEachPageEndAndTheEndOfTheJob)
{
    ::SetEnvironmentVariableW(kModuleLogVariable, nullptr);
    OpenPort(0);
    StartJob();
    const LabelJob job = MakeLabelJob(2, 200);
    SpoolerWrites spooler(m_write, m_port);
    spooler.Spool(job.body + LabelJob::End,
                  FirstSeed("MonitoredJobTest", "TARNVIK_MONITORED_JOB_SEED"), 128);
    EndJob();

    EXPECT_EQ(FirstDifference(Received(), job.expected), std::string::npos);
    EXPECT_EQ(JobNotifications(), L"11 15 15 12 13");
}

// A printer that falls silent in the middle of a job whose pages are verified: the page's check
// waits one response time-out for a status that does not come, the spooler shows the printer and
// the job as not responding, and the write is refused with ERROR_IO_DEVICE. Once the printer
// answers again the job goes on, and every label reaches it once.
TEST_F(MonitoredJobTest, APrinterThatFallsSilentHoldsTheJobAsNotRespondingUntilItAnswers)
{
    SetFlag("Settings:Status/Verify Page Complete", true);
    SetNumber("Settings:Status/Response Timeout", 1000);
    OpenPort(0);
    StartJob();
    const LabelJob job = MakeLabelJob(12, 300);

    SpoolerWrites spooler(m_write, m_port);
    const Interruption seen = SpoolThroughInterruption(
        spooler, job, 1024, [&] { SetSilent(true); },
        [&] {
            return (PrinterStatusBits() & PRINTER_STATUS_OFFLINE) != 0 && spooler.SawIoDevice();
        },
        [&] { SetSilent(false); });

    ASSERT_TRUE(seen.reachedThird);
    EXPECT_TRUE(seen.held) << "printer status 0x" << std::hex << PrinterStatusBits()
                           << ", last error " << std::dec << spooler.LastError();
    EXPECT_NE(seen.jobBits & JOB_STATUS_OFFLINE, 0u) << "job status 0x" << std::hex << seen.jobBits;
    EXPECT_LT(seen.receivedMeanwhile, job.expected.size());
    const std::string received = Received();
    EXPECT_EQ(FirstDifference(received, job.expected), std::string::npos)
        << "received " << received.size() << " of " << job.expected.size();
    EXPECT_THAT(JobXml(), ::testing::HasSubstr("pagesVerified=\"12\""));
}

// A printer that prints only as it is asked for its status holds more than its buffer unless the
// port meters its blocks by what the printer reports as free.
struct PacingCase
{
    DWORD capabilities0;
    bool overrun;
};

class InputBufferTest : public MonitoredJobTest, public ::testing::WithParamInterface<PacingCase>
{
};

TEST_P(InputBufferTest, ASmallInputBufferIsOverrunOnlyWhenTheModuleDoesNotReportIt)
{
    constexpr uint32_t kBufferBytes = 4096;
    m_label.WithPrinter(
        [](sim::SimPrinterEngine& engine) { engine.SetInputBuffer(kBufferBytes, 1024); });
    OpenPort(GetParam().capabilities0);
    StartJob();
    const LabelJob job = MakeLabelJob(40, 600);
    SpoolerWrites spooler(m_write, m_port);
    spooler.Spool(job.body + LabelJob::End,
                  FirstSeed("MonitoredJobTest", "TARNVIK_MONITORED_JOB_SEED"), 1024);
    EndJob();

    const std::string received = Received();
    EXPECT_EQ(FirstDifference(received, job.expected), std::string::npos)
        << "received " << received.size() << " of " << job.expected.size();
    const uint32_t overrun =
        m_label.WithPrinter([](sim::SimPrinterEngine& engine) { return engine.Overrun(); });
    EXPECT_EQ(overrun != 0, GetParam().overrun) << "overrun by " << overrun;
}

INSTANTIATE_TEST_SUITE_P(Reported, InputBufferTest,
                         ::testing::Values(PacingCase{kReportsInputBuffer, false},
                                           PacingCase{0, true}));

// Page verification asks the printer after every page, job verification at the end of the job;
// either leaves the job "verified" with every page sent counted as verified. A module that only
// asks for the end of the job to be checked when the queue holds one job does not make the job
// verified.
struct VerificationCase
{
    const char* name;
    bool verifyPages;
    bool verifyJob;
    DWORD capabilities0;
    const char* state;
    int pagesVerified;
};

class VerificationTest : public MonitoredJobTest,
                         public ::testing::WithParamInterface<VerificationCase>
{
};

TEST_P(VerificationTest, TheJobRecordTellsWhatWasVerified)
{
    const VerificationCase& c = GetParam();
    SetFlag("Settings:Status/Verify Page Complete", c.verifyPages);
    SetFlag("Settings:Status/Verify Job Complete", c.verifyJob);
    OpenPort(c.capabilities0);
    StartJob();
    const LabelJob job = MakeLabelJob(3, 200);
    SpoolerWrites spooler(m_write, m_port);
    const size_t asked =
        m_label.WithPrinter([](sim::SimPrinterEngine& engine) { return engine.StatusRequests(); });
    // Each piece ends with a page's end tag, so no text behind it comes in the same call: the
    // page still counts.
    const std::string stream = job.body + LabelJob::End;
    for (size_t from = 0; from < stream.size();)
    {
        const size_t tag = stream.find("</zarp>", from);
        const size_t to = tag != std::string::npos ? tag + 7 : stream.size();
        spooler.Spool(stream.substr(from, to - from), 0, to - from);
        from = to;
    }
    const size_t askedDuringJob = m_label.WithPrinter([](sim::SimPrinterEngine& engine) {
        return engine.StatusRequests();
    }) - asked;
    EndJob();

    EXPECT_EQ(FirstDifference(Received(), job.expected), std::string::npos);
    const std::string xml = JobXml();
    EXPECT_THAT(xml, ::testing::HasSubstr(std::string("status=\"") + c.state + "\""));
    EXPECT_THAT(xml, ::testing::HasSubstr("pagesSent=\"3\""));
    EXPECT_THAT(xml,
                ::testing::HasSubstr("pagesVerified=\"" + std::to_string(c.pagesVerified) + "\""));
    // The first write asks once; each verified page once more.
    if (c.verifyPages)
    {
        EXPECT_GE(askedDuringJob, 1u + job.pages);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, VerificationTest,
    ::testing::Values(VerificationCase{"Pages", true, false, 0, "verified", 3},
                      VerificationCase{"Job", false, true, 0, "verified", 3},
                      VerificationCase{"QueueHoldsOne", false, false, kVerifyWhenQueueHoldsOne,
                                       "completed", 0},
                      VerificationCase{"None", false, false, 0, "completed", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The end of the job waits for the printer where its settings or its module ask for it: with
// the printer in error the end is refused, with a warning it is put off (TRUE, nothing taken),
// unless the module asks only for errors to hold it. Once the printer is ready the job ends.
enum class EndOutcome
{
    Refused,  // FALSE
    PutOff,   // TRUE, nothing taken
    Finished, // TRUE, all taken
};

struct JobEndCase
{
    const char* name;
    bool verifyJob;
    DWORD capabilities0;
    uint32_t printerState;
    EndOutcome outcome;
};

class JobEndTest : public MonitoredJobTest, public ::testing::WithParamInterface<JobEndCase>
{
};

TEST_P(JobEndTest, TheEndOfTheJobWaitsForThePrinterAsTheModuleAsks)
{
    const JobEndCase& c = GetParam();
    SetFlag("Settings:Status/Verify Job Complete", c.verifyJob);
    OpenPort(c.capabilities0);
    StartJob();
    const LabelJob job = MakeLabelJob(2, 200);
    SpoolerWrites spooler(m_write, m_port);
    spooler.Spool(job.body, FirstSeed("MonitoredJobTest", "TARNVIK_MONITORED_JOB_SEED"), 128);
    SetPrinterState(c.printerState);

    DWORD written = 0;
    const std::string end = LabelJob::End;
    const BOOL ok = spooler.Offer(end, written);
    const EndOutcome outcome = !ok                     ? EndOutcome::Refused
                               : written == end.size() ? EndOutcome::Finished
                                                       : EndOutcome::PutOff;
    EXPECT_EQ(outcome, c.outcome) << "written " << written;
    if (outcome == EndOutcome::PutOff)
    {
        EXPECT_EQ(written, 0u);
    }

    SetPrinterState(0);
    if (outcome != EndOutcome::Finished)
    {
        // The mark of the end stays set: the same bytes come again until the printer is ready.
        EXPECT_TRUE(WaitFor([&] { return spooler.Offer(end, written) && written == end.size(); }));
    }
    EndJob();
    EXPECT_EQ(FirstDifference(Received(), job.expected), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Capabilities, JobEndTest,
    ::testing::Values(JobEndCase{"QueueHoldsOneError", false, kVerifyWhenQueueHoldsOne,
                                 State::PaperOut, EndOutcome::Refused},
                      JobEndCase{"QueueHoldsOneWarning", false, kVerifyWhenQueueHoldsOne,
                                 State::InkLow, EndOutcome::PutOff},
                      JobEndCase{"OnlyErrorsWarning", false,
                                 kVerifyWhenQueueHoldsOne | kVerifyOnlyErrors, State::InkLow,
                                 EndOutcome::Finished},
                      JobEndCase{"OnlyErrorsError", false,
                                 kVerifyWhenQueueHoldsOne | kVerifyOnlyErrors, State::PaperOut,
                                 EndOutcome::Refused},
                      JobEndCase{"SettingWarning", true, 0, State::InkLow, EndOutcome::PutOff},
                      JobEndCase{"NotVerified", false, 0, State::PaperOut, EndOutcome::Finished}),
    [](const auto& info) { return std::string(info.param.name); });

// While the printer's bidirectional attribute is off nothing watches it: a monitored port refuses
// the job's data with ERROR_NOT_READY and takes nothing, and goes on once the attribute is back.
TEST_F(MonitoredJobTest, BidirectionalAttributeOffRefusesTheJobsDataUntilItIsBack)
{
    OpenPort(0);
    StartJob();
    const LabelJob job = MakeLabelJob(2, 200);
    SpoolerWrites spooler(m_write, m_port);
    const std::string first = job.body.substr(0, 100);
    spooler.Spool(first, 1, first.size());
    ASSERT_TRUE(m_label.WaitForBytes(first.size(), kWaitMs));

    SetBidirectional(false);
    DWORD written = 0;
    // The status thread reads the attribute once a turn.
    EXPECT_TRUE(WaitFor([&] { return !spooler.Offer(std::string(), written); }));
    EXPECT_EQ(spooler.LastError(), static_cast<DWORD>(ERROR_NOT_READY));
    const std::string rest = job.body.substr(first.size()) + LabelJob::End;
    EXPECT_FALSE(spooler.Offer(rest, written));
    EXPECT_EQ(spooler.LastError(), static_cast<DWORD>(ERROR_NOT_READY));
    EXPECT_EQ(Received().size(), first.size());

    SetBidirectional(true);
    spooler.Spool(rest, 2, rest.size());
    EndJob();
    EXPECT_EQ(FirstDifference(Received(), job.expected), std::string::npos);
}

} // namespace
