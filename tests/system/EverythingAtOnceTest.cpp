// Everything at once, through the exports of the built DLL: several TCP/IP printers print, some
// of them watched by their ports' status threads, while web threads ask the ports and the
// spooler, ports open and close, printers are renamed between jobs and printers drop or reset
// connections in the middle of a job. Nothing may wait for ever, each printer must get exactly
// the labels of its jobs, and the process's handles, threads and heap must end where they began.
//
// Seeded and bounded: the seed is printed and TARNVIK_SOAK_SEED replays it; the run lasts
// TARNVIK_SOAK_SECONDS (a few seconds by default), and a call that has not returned after
// TARNVIK_SOAK_STALL_SECONDS ends the run with the name of every call under way.
#include "SimHostPort.h"
#include "SimPrinter.h"
#include "SimSpooler.h"
#include "core/registry/PrinterRegistry.h"
#include "core/spooler/Printer.h"
#include "core/spooler/TestPrinters.h"
#include "core/sync/OCriticalSection.h"
#include "core/sync/OSynchronizer.h"
#include "portmon/PackagedPrinter.h"
#include "support/ProcessCounts.h"
#include "support/SpooledJob.h"
#include "support/TcpPortSettings.h"
#include "support/TestModule.h"
#include "support/WebServerCalls.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winsplp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using testsupport::FirstSeed;
using testsupport::HttpAnswer;
using testsupport::LoadedModule;
using testsupport::Measure;
using testsupport::PackagedPrinter;
using testsupport::ProcessCounts;
using testsupport::TcpPortAddress;
using testsupport::TcpPortSettings;
using testsupport::TestDrivers;
using testsupport::UrlEncoded;
using testsupport::WebExports;

namespace
{

constexpr int kPrinters = 4; // the even ones are watched: polled when needed, and always
constexpr int kWebThreads = 3;
constexpr wchar_t kConfigModule[] = L"Tarnvik_ConfigModule_TST.dll";
// The status module watches TCP/IP ports (capability word 1, bit 3) and paces nothing.
constexpr wchar_t kMonitorVariable[] = L"TARNVIK_CONFIG_MONITOR";
constexpr wchar_t kWatchesTcp[] = L"version=2 caps1=0x8 caps0=0";
// A printer drops its connection while at least this much of the job is still to come from the
// spooler, so that the port must notice it at a later send. A printer that drops it once the
// port has handed the job's end to the socket loses that end where the port cannot see it.
constexpr size_t kDropMargin = size_t{512} * 1024;
// A lock makes its wait event at its first contention and keeps it for the life of the process,
// and the first contention of a lock that lives that long may come in any round, as may the
// first debug output's mutex; a handle lost per job, port or request would be hundreds.
constexpr size_t kOnceMadeHandles = 4;
// The heap may keep what the first round's caches and lists grew to, no more.
constexpr size_t kHeapSlackBytes = size_t{64} * 1024;

DWORD SecondsFrom(const char* variable, DWORD fallback)
{
    const char* text = std::getenv(variable);
    return text != nullptr ? static_cast<DWORD>(std::strtoul(text, nullptr, 10)) : fallback;
}

// Every worker names the call it is in. A call that has not returned within the limit fails the
// run: the names of all calls under way are printed and the process ends, so that a deadlock
// shows where it waits instead of hanging the run. It also prints the progress now and then,
// which keeps a long run from looking silent.
class Watchdog
{
public:
    explicit Watchdog(DWORD limitMs)
        : m_limitMs(limitMs)
        , m_stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
    }
    ~Watchdog() { Stop(); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    struct Slot
    {
        std::string worker;
        std::atomic<const char*> call{nullptr};
        std::atomic<ULONGLONG> since{0};
        // The slowest call so far, for the round's report.
        const char* slowest = "none";
        ULONGLONG slowestMs = 0;
    };

    Slot& Add(std::string worker)
    {
        m_slots.push_back(std::make_unique<Slot>());
        m_slots.back()->worker = std::move(worker);
        return *m_slots.back();
    }

    void Start()
    {
        m_thread = std::thread([this] { Watch(); });
    }

    void Stop()
    {
        ::SetEvent(m_stop.get());
        if (m_thread.joinable())
            m_thread.join();
    }

    std::atomic<size_t> jobs{0};
    std::atomic<size_t> requests{0};

    void PrintSlowest() const
    {
        for (const auto& slot : m_slots)
            std::printf("  %s: slowest call %s, %llu ms\n", slot->worker.c_str(), slot->slowest,
                        slot->slowestMs);
    }

private:
    void Watch()
    {
        ULONGLONG lastReport = ::GetTickCount64();
        while (::WaitForSingleObject(m_stop.get(), 1000) == WAIT_TIMEOUT)
        {
            const ULONGLONG now = ::GetTickCount64();
            bool stuck = false;
            for (const auto& slot : m_slots)
            {
                const char* call = slot->call.load();
                stuck = stuck || (call != nullptr && now - slot->since.load() > m_limitMs);
            }
            if (stuck)
                Fail(now);
            if (now - lastReport >= 10000)
            {
                std::printf("everything at once: %zu jobs, %zu web requests\n", jobs.load(),
                            requests.load());
                std::fflush(stdout);
                lastReport = now;
            }
        }
    }

    [[noreturn]] void Fail(ULONGLONG now)
    {
        std::printf("everything at once: a call has not returned for %lu ms\n", m_limitMs);
        for (const auto& slot : m_slots)
        {
            const char* call = slot->call.load();
            if (call != nullptr)
                std::printf("  %s waits in %s for %llu ms\n", slot->worker.c_str(), call,
                            now - slot->since.load());
            else
                std::printf("  %s is between calls\n", slot->worker.c_str());
        }
        std::fflush(stdout);
        // A deadlocked loader lock would hold up an orderly exit as well.
        ::TerminateProcess(::GetCurrentProcess(), 3);
        std::abort();
    }

    DWORD m_limitMs;
    UniqueKernelHandle m_stop;
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::thread m_thread;
};

// One call under the watchdog's eye.
template <typename Call>
auto Watched(Watchdog::Slot& slot, const char* name, Call&& call)
{
    slot.since = ::GetTickCount64();
    slot.call = name;
    struct Done
    {
        Watchdog::Slot& slot;
        ~Done()
        {
            const ULONGLONG took = ::GetTickCount64() - slot.since;
            if (took > slot.slowestMs)
            {
                slot.slowestMs = took;
                slot.slowest = slot.call;
            }
            slot.call = nullptr;
        }
    } done{slot};
    return call();
}

// A label: "~L" number "." try ":" payload "~E\n". The number counts the printer's labels, so that
// a label that came twice or out of order stands out; a job that the port asked the spooler to
// restart is spooled again with labels of new numbers, so that what each try brought is told
// apart.
struct Label
{
    std::string text;
    bool mustArrive = true; // cleared when its try was restarted: it may come whole, in part or not
};

class LabelBook
{
public:
    // A job of labels, some of them in ZARP elements that hand their text to the printer.
    std::string NewJob(std::mt19937& random, size_t minBytes, std::vector<uint32_t>& numbers)
    {
        static constexpr char Alphabet[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123";
        std::string stream;
        size_t bytes = 0;
        do
        {
            const uint32_t number = m_next++;
            std::string label = "~L" + std::to_string(number) + ":";
            const size_t length = std::uniform_int_distribution<size_t>(16, 6000)(random);
            for (size_t i = 0; i < length; ++i)
                label += Alphabet[std::uniform_int_distribution<size_t>(0, 55)(random)];
            label += "~E\n";
            bytes += label.size();
            switch (std::uniform_int_distribution<int>(0, 5)(random))
            {
            case 0:
                stream += "<zarp><packet>" + label + "</packet></zarp>";
                break;
            case 1:
                stream += "<zarp>" + label + "</zarp>";
                break;
            case 2:
                stream += label.substr(0, 8) + "<zarp></zarp>" + label.substr(8);
                break;
            default:
                stream += label;
                break;
            }
            m_labels[number].text = std::move(label);
            numbers.push_back(number);
        } while (bytes < minBytes);
        return stream;
    }

    void Restarted(const std::vector<uint32_t>& numbers)
    {
        for (const uint32_t number : numbers)
            m_labels[number].mustArrive = false;
    }

    // What the printer received, connection by connection, against the labels: every byte
    // belongs to a label, in order and once; only labels of a restarted try may be missing or
    // cut, and only where a connection began or ended.
    void Check(const std::vector<std::vector<BYTE>>& connections) const
    {
        std::map<uint32_t, bool> arrived;
        int64_t last = -1;
        for (size_t c = 0; c < connections.size(); ++c)
        {
            const std::string data(connections[c].begin(), connections[c].end());
            size_t at = data.find("~L");
            if (!IsFragment(data.substr(0, at), at == std::string::npos))
            {
                ADD_FAILURE() << "connection " << c << " begins with bytes of no cut label: "
                              << data.substr(0, std::min<size_t>(at, 80));
                continue;
            }
            while (at != std::string::npos)
            {
                // A label cut before the end of its number can only be the next one.
                const uint32_t number =
                    data.find(':', at) == std::string::npos
                        ? static_cast<uint32_t>(last + 1)
                        : static_cast<uint32_t>(std::strtoul(data.c_str() + at + 2, nullptr, 10));
                const auto label = m_labels.find(number);
                const bool whole =
                    label != m_labels.end() &&
                    data.compare(at, label->second.text.size(), label->second.text) == 0;
                if (!whole)
                {
                    // Only the end of a connection may cut a label, and only one of a restarted
                    // try.
                    const bool cutAtEnd = label != m_labels.end() && !label->second.mustArrive &&
                                          label->second.text.starts_with(data.substr(at));
                    EXPECT_TRUE(cutAtEnd)
                        << "connection " << c << " at " << at << ": " << data.substr(at, 80);
                    break;
                }
                EXPECT_GT(static_cast<int64_t>(number), last)
                    << "label " << number << " came again or out of order";
                last = number;
                EXPECT_FALSE(arrived[number]) << "label " << number << " came twice";
                arrived[number] = true;
                at += label->second.text.size();
                if (at == data.size())
                    break;
                const auto next = m_labels.find(number + 1);
                if (at + 1 == data.size() && data[at] == '~' && next != m_labels.end() &&
                    !next->second.mustArrive)
                    break; // the first byte of the next label, cut there
                if (data.compare(at, 2, "~L") != 0)
                {
                    ADD_FAILURE() << "connection " << c << " at " << at
                                  << " has bytes of no label: " << data.substr(at, 80);
                    break;
                }
            }
        }
        size_t missing = 0;
        for (const auto& [number, label] : m_labels)
        {
            if (label.mustArrive && !arrived[number] && ++missing <= 5)
                ADD_FAILURE() << "label " << number << " of a job that succeeded never came";
        }
        EXPECT_EQ(missing, 0u);
    }

    size_t Count() const { return m_labels.size(); }

private:
    // The bytes before a connection's first label: none, or the end of a cut label of a
    // restarted try, or, when no label begins in it at all, any piece of such a label.
    bool IsFragment(const std::string& bytes, bool anyPiece) const
    {
        if (bytes.empty())
            return true;
        for (const auto& [number, label] : m_labels)
        {
            if (!label.mustArrive && (anyPiece ? label.text.find(bytes) != std::string::npos
                                               : label.text.ends_with(bytes)))
                return true;
        }
        return false;
    }

    uint32_t m_next = 1;
    std::map<uint32_t, Label> m_labels;
};

// One printer of the round: the simulated printer on loopback, its TCP/IP port, the spooler's
// printer on that port, and the labels it has been sent.
struct PrinterUnderTest
{
    PrinterUnderTest(int index, bool watched)
        : index(index)
        , watched(watched)
        , tcpPort(testsupport::UniqueName((L"IP_127.0.0.1_soak" + std::to_wstring(index)).c_str()),
                  TcpPortAddress{.portNumber = label.Port()})
        , printer((L"Soak Printer " + std::to_wstring(index)).c_str(), TestDrivers::Plain(),
                  tcpPort.PortName().c_str())
    {
        if (watched)
            printer.AddModule(kConfigModule);
        testsupport::MarkDriverDataInitialized(printer.Name());
        SetNumber("Settings:TCP Port Delayed Close Period", 0);
        SetNumber("Settings:Status/Status Monitoring Mode", watched ? 1 + index / 2 % 2 : 0);
        SetNumber("Settings:Status/Active Polling Interval", 20);
        SetNumber("Settings:Status/Idle Polling Interval", 20);
    }

    void SetNumber(const char* setting, DWORD value) const
    {
        PrinterRegistry registry(printer.Name());
        ASSERT_GT(registry.SetValue(OString(setting), &value, sizeof(value), REG_DWORD), 0);
    }

    OString Name()
    {
        const OScopedLock lock(nameLock);
        return printer.Name();
    }

    int index;
    bool watched;
    sim::SimPrinter label;
    TcpPortSettings tcpPort;
    OCriticalSection nameLock;
    PackagedPrinter printer;
    LabelBook book;
    size_t renames = 0;
    size_t restarts = 0;
    size_t opens = 0;
};

// The spooler's side of one printer: jobs one after another, some of them cut by the printer,
// the port closed and opened again now and then, and the printer renamed between jobs.
class SpoolerWorker
{
public:
    SpoolerWorker(const testsupport::PortExports& exports, sim::SimHostPort& host,
                  PrinterUnderTest& printer, Watchdog::Slot& slot, uint32_t seed)
        : m_exports(exports)
        , m_host(host)
        , m_printer(printer)
        , m_slot(slot)
        , m_random(seed)
    {
    }

    void Run(ULONGLONG deadline, Watchdog& watchdog)
    {
        while (::GetTickCount64() < deadline && !::testing::Test::HasFatalFailure())
        {
            if (m_port == nullptr && !Open())
                return;
            if (Chance(6))
                Rename();
            PrintJob();
            watchdog.jobs++;
            if (Chance(5))
                Close();
        }
        Close();
    }

private:
    bool Chance(int oneIn) { return std::uniform_int_distribution<int>(1, oneIn)(m_random) == 1; }

    bool Open()
    {
        std::wstring portName = m_printer.tcpPort.PortName();
        const OString name = m_printer.Name();
        const BOOL opened = Watched(m_slot, "PMIE_OpenPortEx", [&] {
            return m_exports.open(nullptr, m_host.MonitorHandle(), portName.data(),
                                  const_cast<wchar_t*>(name.GetWideText()), &m_port,
                                  m_host.Table());
        });
        EXPECT_TRUE(opened) << "error " << ::GetLastError();
        m_printer.opens++;
        return opened != FALSE;
    }

    void Close()
    {
        if (m_port == nullptr)
            return;
        EXPECT_TRUE(Watched(m_slot, "PMIE_ClosePort", [&] { return m_exports.close(m_port); }));
        m_port = nullptr;
    }

    void Rename()
    {
        const std::wstring newName =
            testsupport::UniqueName((L"Soak Printer " + std::to_wstring(m_printer.index) + L"." +
                                     std::to_wstring(++m_printer.renames))
                                        .c_str());
        const OScopedLock lock(m_printer.nameLock);
        EXPECT_TRUE(Watched(m_slot, "SetPrinterW (rename)",
                            [&] { return m_printer.printer.Rename(OString(newName.c_str())); }));
    }

    void PrintJob()
    {
        const bool cut = Chance(4);
        std::vector<uint32_t> numbers;
        const std::string stream =
            m_printer.book.NewJob(m_random, cut ? 2 * kDropMargin : 1024, numbers);
        Cut drop;
        if (cut)
        {
            drop.at =
                std::uniform_int_distribution<size_t>(1, stream.size() - kDropMargin)(m_random);
            drop.how = Chance(2) ? sim::SimPrinter::Drop::Reset : sim::SimPrinter::Drop::Close;
        }
        const bool restarted = PrintTry(stream, drop);
        if (!restarted)
            return;
        // The spooler prints the job again from its start; here as a job of its own.
        m_printer.book.Restarted(numbers);
        m_printer.restarts++;
        numbers.clear();
        const std::string again = m_printer.book.NewJob(m_random, stream.size(), numbers);
        EXPECT_FALSE(PrintTry(again, Cut{})) << "a try without a drop was restarted";
    }

    // Where the printer drops the connection: before the piece that begins there or behind it.
    struct Cut
    {
        size_t at = std::string::npos;
        sim::SimPrinter::Drop how = sim::SimPrinter::Drop::Close;
    };

    // One document, its data offered in pieces cut anywhere; after FALSE the same piece comes
    // again, unless the port asked the spooler to restart the job. Returns whether it did.
    bool PrintTry(const std::string& stream, Cut drop)
    {
        const OString name = m_printer.Name();
        const Printer spooler = testsupport::TestPrinters::OpenForAdministration(name);
        DOC_INFO_1W info{const_cast<wchar_t*>(L"labels"), nullptr, const_cast<wchar_t*>(L"RAW")};
        const DWORD jobId = ::StartDocPrinterW(spooler.Handle(), 1, reinterpret_cast<BYTE*>(&info));
        EXPECT_NE(jobId, 0u);
        auto* printerName = const_cast<wchar_t*>(name.GetWideText());
        EXPECT_TRUE(Watched(m_slot, "PMIE_StartDocPort", [&] {
            return m_exports.startDoc(m_port, printerName, jobId, 1,
                                      reinterpret_cast<BYTE*>(&info));
        }));
        const size_t maxCut = std::uniform_int_distribution<size_t>(1, 65536)(m_random);
        bool restarted = false;
        size_t position = 0;
        size_t cut = 0;
        bool again = false;
        while (position < stream.size() && !restarted)
        {
            if (!again)
                cut = std::uniform_int_distribution<size_t>(
                    1, std::min(maxCut, stream.size() - position))(m_random);
            if (position >= drop.at)
            {
                m_printer.label.CloseConnection(drop.how);
                drop.at = std::string::npos;
            }
            DWORD written = 0xDEADBEEF;
            auto* bytes = reinterpret_cast<BYTE*>(const_cast<char*>(stream.data() + position));
            const BOOL ok = Watched(m_slot, "PMIE_WritePort", [&] {
                return m_exports.write(m_port, bytes, static_cast<DWORD>(cut), &written);
            });
            again = !ok;
            if (ok)
            {
                EXPECT_LE(written, cut);
                position += std::min<size_t>(written, cut);
                continue;
            }
            SimSpoolerJobState state{};
            restarted = SimSpooler_GetJobState(printerName, jobId, &state) &&
                        (state.commandsReceived & SimSpoolerCommandBit(JOB_CONTROL_RESTART)) != 0;
            // The spooler's pause before it offers a refused piece again.
            if (!restarted)
                ::Sleep(5);
        }
        EXPECT_TRUE(Watched(m_slot, "PMIE_EndDocPort", [&] { return m_exports.endDoc(m_port); }));
        // The spooler deletes a job that the port asked it to restart: the next try is a new one.
        if (restarted)
            ::SetJobW(spooler.Handle(), jobId, 0, nullptr, JOB_CONTROL_DELETE);
        ::EndDocPrinter(spooler.Handle());
        return restarted;
    }

    const testsupport::PortExports& m_exports;
    sim::SimHostPort& m_host;
    PrinterUnderTest& m_printer;
    Watchdog::Slot& m_slot;
    std::mt19937 m_random;
    HANDLE m_port = nullptr;
};

// The host web server's side: requests for the ports of the printers, by whatever name a
// printer had a moment ago, and for what knows no port.
class WebWorker
{
public:
    WebWorker(const WebExports& web, uint64_t server,
              std::vector<std::unique_ptr<PrinterUnderTest>>& printers, Watchdog::Slot& slot,
              uint32_t seed)
        : m_web(web)
        , m_server(server)
        , m_printers(printers)
        , m_slot(slot)
        , m_random(seed)
    {
    }

    void Run(ULONGLONG deadline, Watchdog& watchdog)
    {
        while (::GetTickCount64() < deadline && !::testing::Test::HasFatalFailure())
        {
            PrinterUnderTest& printer = *m_printers[std::uniform_int_distribution<size_t>(
                0, m_printers.size() - 1)(m_random)];
            const std::string name = printer.Name().GetNarrowText();
            const std::string portName =
                OString(printer.tcpPort.PortName().c_str()).GetNarrowText();
            switch (std::uniform_int_distribution<int>(0, 4)(m_random))
            {
            case 0:
                AskPort(name, portName,
                        "<encode out='hex'>ab</encode>|<port action='get' name='name'/>|<state/>|"
                        "<input_buffer action='size'/>|<port action='get' name='type'/>",
                        "");
                break;
            case 1:
                AskPort(name, portName,
                        "<encode out='hex'>ab</encode>|<port action='get' name='name'/>|"
                        "<transactid id='7'/>|<log file='status window' message='m'/>",
                        std::to_string(++s_transaction));
                break;
            case 2:
                Expect(Ask("GET /info?printer=" + UrlEncoded(name) + " HTTP/1.1\r\n\r\n"), "/info");
                break;
            case 3:
                Expect(Ask("GET /tickcount HTTP/1.1\r\n\r\n"), "/tickcount");
                break;
            default:
                AskAnyPort();
                break;
            }
            watchdog.requests++;
        }
    }

private:
    HttpAnswer Ask(const std::string& request)
    {
        return testsupport::ParseHttpAnswer(Watched(
            m_slot, "WSIE_HandleServerRequest", [&] { return m_web.Exchange(m_server, request); }));
    }

    static void Expect(const HttpAnswer& answer, const char* path)
    {
        EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK") << path;
    }

    // A port found answers every element; a printer renamed a moment ago, or whose port is
    // closed, has none.
    void AskPort(const std::string& name, const std::string& portName, const std::string& zarp,
                 const std::string& transaction)
    {
        std::string query = "printer=" + UrlEncoded(name) + "&zarp=" + UrlEncoded(zarp);
        if (!transaction.empty())
            query += "&transactid=" + transaction;
        const HttpAnswer answer = Ask("GET /zarp?" + query + " HTTP/1.1\r\n\r\n");
        if (answer.statusLine == "HTTP/1.1 400 Bad Request")
            return;
        ASSERT_EQ(answer.statusLine, "HTTP/1.1 200 OK") << zarp;
        // A request with a transaction id is answered behind the id.
        const std::string echo = transaction.empty() ? "" : "TID" + transaction + ";";
        EXPECT_TRUE(answer.body.starts_with(echo + "6162|" + portName + "|")) << answer.body;
    }

    void AskAnyPort()
    {
        const HttpAnswer answer =
            Ask("GET /zarp?printer=*&zarp=" +
                UrlEncoded(std::string("<port action='get' name='name'/>")) + " HTTP/1.1\r\n\r\n");
        if (answer.statusLine == "HTTP/1.1 400 Bad Request")
            return;
        ASSERT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
        bool ours = false;
        for (const auto& printer : m_printers)
        {
            const std::string portName =
                OString(printer->tcpPort.PortName().c_str()).GetNarrowText();
            ours = ours || answer.body == portName + std::string(1, '\0');
        }
        EXPECT_TRUE(ours) << answer.body;
    }

    const WebExports& m_web;
    uint64_t m_server;
    std::vector<std::unique_ptr<PrinterUnderTest>>& m_printers;
    Watchdog::Slot& m_slot;
    std::mt19937 m_random;
    // A repeated transaction id is answered from the first answer, whatever the printer, so no
    // two requests of the process share one.
    static inline std::atomic<uint32_t> s_transaction{0};
};

class EverythingAtOnceTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    void SetUp() override
    {
        ASSERT_NE(m_dll.Get(), nullptr) << "LoadLibrary failed with " << ::GetLastError();
        ASSERT_TRUE(m_ports.AllFound());
        ASSERT_TRUE(m_web.AllFound());
        ::SetEnvironmentVariableW(kMonitorVariable, kWatchesTcp);
        // The web server's handler lives as long as the process: one for all rounds.
        m_server = m_web.initialize();
        ASSERT_NE(m_server, 0u);
    }

    void TearDown() override { ::SetEnvironmentVariableW(kMonitorVariable, nullptr); }

    // Printers, ports and workers made for the round and gone at its end.
    void Round(DWORD durationMs, uint32_t seed)
    {
        sim::SimHostPort host;
        // No read entry point: the ports watch their printers over their own connections.
        host.Remove(&MONITOR2::pfnReadPort);
        std::vector<std::unique_ptr<PrinterUnderTest>> printers;
        for (int i = 0; i < kPrinters; ++i)
        {
            printers.push_back(std::make_unique<PrinterUnderTest>(i, i % 2 == 0));
            ASSERT_TRUE(printers.back()->label);
        }
        Watchdog watchdog(m_stallLimitMs);
        std::vector<std::unique_ptr<SpoolerWorker>> spoolers;
        std::vector<std::unique_ptr<WebWorker>> webs;
        spoolers.reserve(kPrinters);
        webs.reserve(kWebThreads);
        for (int i = 0; i < kPrinters; ++i)
            spoolers.push_back(std::make_unique<SpoolerWorker>(
                m_ports, host, *printers[i], watchdog.Add("spooler " + std::to_string(i)),
                seed + i));
        for (int i = 0; i < kWebThreads; ++i)
            webs.push_back(std::make_unique<WebWorker>(m_web, m_server, printers,
                                                       watchdog.Add("web " + std::to_string(i)),
                                                       seed + kPrinters + i));
        watchdog.Start();
        const ULONGLONG deadline = ::GetTickCount64() + durationMs;
        std::vector<std::thread> threads;
        threads.reserve(kPrinters + kWebThreads);
        for (auto& spooler : spoolers)
            threads.emplace_back([&, worker = spooler.get()] { worker->Run(deadline, watchdog); });
        for (auto& web : webs)
            threads.emplace_back([&, worker = web.get()] { worker->Run(deadline, watchdog); });
        for (std::thread& thread : threads)
            thread.join();
        watchdog.Stop();
        watchdog.PrintSlowest();

        for (const auto& printer : printers)
        {
            SCOPED_TRACE(::testing::Message() << "printer " << printer->index);
            printer->book.Check(printer->label.ReceivedPerConnection());
            std::printf("printer %d (%s): %zu labels, %zu connections, %zu drops, %zu restarts, "
                        "%zu renames, %zu opens\n",
                        printer->index, printer->watched ? "watched" : "not watched",
                        printer->book.Count(), printer->label.Connections(), printer->label.Drops(),
                        printer->restarts, printer->renames, printer->opens);
        }
        std::printf("%zu jobs and %zu web requests in %lu ms\n", watchdog.jobs.load(),
                    watchdog.requests.load(), durationMs);
    }

    // Threads of closed ports end, and handles with them, a moment after the close returns.
    static ProcessCounts SettledAt(const ProcessCounts& baseline)
    {
        const ULONGLONG deadline = ::GetTickCount64() + 20000;
        ProcessCounts now = Measure();
        while ((now.threads > baseline.threads || now.handles.size() > baseline.handles.size()) &&
               ::GetTickCount64() < deadline)
        {
            ::Sleep(50);
            now = Measure();
        }
        return now;
    }

    LoadedModule m_dll{testsupport::kModuleFileName};
    testsupport::PortExports m_ports{m_dll};
    WebExports m_web{m_dll};
    uint64_t m_server = 0;
    DWORD m_stallLimitMs = 1000 * SecondsFrom("TARNVIK_SOAK_STALL_SECONDS", 90);
};

TEST_F(EverythingAtOnceTest, PortsPrintWhileTheWebAsksPortsComeAndGoAndPrintersDropConnections)
{
    const uint32_t seed = FirstSeed("EverythingAtOnceTest", "TARNVIK_SOAK_SEED");
    const DWORD durationMs = 1000 * SecondsFrom("TARNVIK_SOAK_SECONDS", 3);

    // The first round fills the caches of the process: the drivers' modules, the socket layer,
    // the spooler's and the handle table's lists.
    Round(std::min<DWORD>(durationMs, 2000), seed);
    if (HasFailure())
        return;
    const ProcessCounts before = Measure();
    Round(durationMs, seed + 100);
    const ProcessCounts after = SettledAt(before);
    std::printf("handles %zu -> %zu, threads %zu -> %zu, heap in use %zu -> %zu bytes\n",
                before.handles.size(), after.handles.size(), before.threads, after.threads,
                before.heapBytes, after.heapBytes);
    for (const uintptr_t handle : after.handles)
    {
        if (std::find(before.handles.begin(), before.handles.end(), handle) == before.handles.end())
            std::printf("  new handle %zu: %s\n", static_cast<size_t>(handle),
                        OString(testsupport::DescribeHandle(handle).c_str()).GetNarrowText());
    }
    EXPECT_LE(after.handles.size(), before.handles.size() + kOnceMadeHandles);
    EXPECT_EQ(after.threads, before.threads);
    EXPECT_LE(after.heapBytes, before.heapBytes + kHeapSlackBytes);
}

} // namespace
