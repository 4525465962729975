// The stand-in for the host print monitor: it loads the real DLL as the spooler's host does and
// prints one job of three labels through its exports to a raw TCP printer on loopback, then
// shows what went in, what the printer got and the job log that the job left. After the first
// label the printer runs out of paper: the port holds the job and the spooler shows why, until
// the paper is back and the job goes on.
//
//   tarnvik_host.exe [print] [serve]
//
// "print" (the default) prints the job; "serve" then serves the printer's web requests through
// the DLL, as the driver family's web server does, on a loopback port that it names on a line
// of its own, until its standard input ends. The spooler opens the printer's port through the
// DLL when a request first needs it.
#include "DemoSetup.h"
#include "SimHostPort.h"
#include "SimPrinter.h"
#include "SimSpooler.h"
#include "SimStatusLanguage.h"
#include "SimWebServer.h"
#include "core/base/UniqueHandle.h"
#include "core/spooler/Printer.h"
#include "interface/VuzOvuInterface.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr wchar_t kPortName[] = L"IP_127.0.0.1";
constexpr wchar_t kDocumentName[] = L"Three labels";
// The spooler hands a job over in pieces that cut through lines and elements alike.
constexpr size_t kChunkBytes = 48;
constexpr DWORD kPrinterWaitMs = 5000;
// The printer's input buffer holds little more than one piece, and it prints one label each
// time it is asked for its status; so once it has run out of paper, the next label does not fit
// and the port asks it why.
constexpr uint32_t kInputBufferBytes = 64;
constexpr uint32_t kPrintedPerStatusRequest = 48;
// How the driver's status module is set up: version 2, it watches TCP/IP ports and reports the
// printer's input buffer.
constexpr wchar_t kStatusModuleSettings[] = L"version=2 caps0=0x1 caps1=0x8";
// As the spooler does, a write that failed is offered again after a pause, at most this often.
constexpr int kMaxRetries = 200;
constexpr DWORD kRetryPauseMs = 100;

constexpr const char* kLabels[] = {
    "^XA^FO40,40^A0N,50,50^FDParcel 1 of 3^FS^XZ\n",
    "^XA^FO40,40^A0N,50,50^FDParcel 2 of 3^FS^XZ\n",
    "^XA^FO40,40^A0N,50,50^FDParcel 3 of 3^FS^XZ\n",
};

struct LabelJob
{
    std::string stream;       // what the application printed
    std::string expected;     // the same without its ZARP elements
    size_t firstLabelEnd = 0; // where the first label's page ends in the stream
};

LabelJob MakeLabelJob()
{
    LabelJob job;
    for (const char* label : kLabels)
    {
        job.stream += label;
        job.stream += "<zarp><page quantity='1'/></zarp>\n";
        job.expected += label;
        job.expected += "\n";
        if (job.firstLabelEnd == 0)
            job.firstLabelEnd = job.stream.size();
    }
    job.stream += "<zarp><end/></zarp>";
    return job;
}

struct PortExports
{
    decltype(&PMIE_OpenPortEx) openPort = nullptr;
    decltype(&PMIE_StartDocPort) startDocPort = nullptr;
    decltype(&PMIE_WritePort) writePort = nullptr;
    decltype(&PMIE_EndDocPort) endDocPort = nullptr;
    decltype(&PMIE_ClosePort) closePort = nullptr;
};

template <typename Function>
Function ExportOf(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

bool LoadPortExports(HMODULE module, PortExports& exports)
{
    exports.openPort = ExportOf<decltype(exports.openPort)>(module, "PMIE_OpenPortEx");
    exports.startDocPort = ExportOf<decltype(exports.startDocPort)>(module, "PMIE_StartDocPort");
    exports.writePort = ExportOf<decltype(exports.writePort)>(module, "PMIE_WritePort");
    exports.endDocPort = ExportOf<decltype(exports.endDocPort)>(module, "PMIE_EndDocPort");
    exports.closePort = ExportOf<decltype(exports.closePort)>(module, "PMIE_ClosePort");
    return exports.openPort && exports.startDocPort && exports.writePort && exports.endDocPort &&
           exports.closePort;
}

std::wstring ModulePathBesideUs()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1) + L"Tarnvik_V3_VuzOvu.dll";
}

std::string ProductVersion(const std::wstring& path)
{
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<BYTE> block(size);
    void* value = nullptr;
    UINT length = 0;
    if (size == 0 || !::GetFileVersionInfoW(path.c_str(), 0, size, block.data()) ||
        !::VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\ProductVersion", &value,
                          &length))
        return "(none)";
    const std::wstring wide(static_cast<const wchar_t*>(value));
    return std::string(wide.begin(), wide.end());
}

bool Initialize(HMODULE module)
{
    using InitializeExport = decltype(&PMIE_TarnvikPrintMonitorInitialize);
    const auto initialize =
        ExportOf<InitializeExport>(module, "PMIE_TarnvikPrintMonitorInitialize");
    const BOOL ready = initialize && initialize();
    std::printf("host: PMIE_TarnvikPrintMonitorInitialize -> %d\n", ready);
    return ready != FALSE;
}

struct StatusBitName
{
    DWORD bit;
    const char* name;
};

constexpr StatusBitName kPrinterStatusNames[] = {
    {PRINTER_STATUS_PAPER_OUT, "paper out"},
    {PRINTER_STATUS_OFFLINE, "offline"},
    {PRINTER_STATUS_DOOR_OPEN, "door open"},
    {PRINTER_STATUS_USER_INTERVENTION, "user intervention"},
    {PRINTER_STATUS_PRINTING, "printing"},
    {PRINTER_STATUS_BUSY, "busy"},
};

constexpr StatusBitName kJobStatusNames[] = {
    {JOB_STATUS_PAPEROUT, "paper out"},
    {JOB_STATUS_ERROR, "error"},
    {JOB_STATUS_OFFLINE, "offline"},
    {JOB_STATUS_PRINTING, "printing"},
};

struct ErrorName
{
    DWORD error;
    const char* name;
};

constexpr ErrorName kErrorNames[] = {
    {ERROR_SUCCESS, ""},
    {ERROR_OUT_OF_PAPER, " (out of paper)"},
    {ERROR_NOT_READY, " (not ready)"},
    {ERROR_IO_DEVICE, " (I/O device error)"},
};

const char* NameOfError(DWORD error)
{
    for (const ErrorName& name : kErrorNames)
    {
        if (name.error == error)
            return name.name;
    }
    return "";
}

template <size_t Count>
std::string NamesOf(DWORD bits, const StatusBitName (&names)[Count])
{
    std::string text;
    for (const StatusBitName& name : names)
    {
        if ((bits & name.bit) == 0)
            continue;
        text += text.empty() ? "" : ", ";
        text += name.name;
    }
    return text.empty() ? "none" : text;
}

std::string Narrow(const wchar_t* text)
{
    std::string narrow;
    for (; text != nullptr && *text != L'\0'; ++text)
        narrow += *text < 0x80 ? static_cast<char>(*text) : '?';
    return narrow;
}

// The label printer's paper: it runs out once, after the first label, and comes back once the
// spooler shows the printer out of paper, as an operator would load a new roll on seeing it.
class PaperRoll
{
public:
    PaperRoll(sim::SimPrinter& printer, const demo::DemoPrinter& spooled)
        : m_printer(printer)
        , m_spooled(spooled)
    {
    }

    void RunOut()
    {
        SetState(simlanguage::State::PaperOut);
        m_out = true;
        std::printf("printer: out of paper\n");
    }

    // After the port held the job: what the spooler shows, and the new roll once it shows why.
    void AfterHold()
    {
        if (!m_out)
            return;
        const DWORD printerStatus = ShowSpooler();
        if ((printerStatus & PRINTER_STATUS_PAPER_OUT) == 0)
            return;
        SetState(0);
        m_out = false;
        std::printf("printer: paper loaded\n");
    }

    // The spooler's view of the printer and the job; gives the printer's status bits.
    DWORD ShowSpooler() const
    {
        const Printer printer =
            Printer::Open(OString(m_spooled.Name().c_str()), PRINTER_ALL_ACCESS);
        const auto record = printer.GetPrinter<PRINTER_INFO_2W>();
        const DWORD printerStatus = record ? record->Status : 0;
        std::printf("spooler: printer status 0x%08lX (%s)", printerStatus,
                    NamesOf(printerStatus, kPrinterStatusNames).c_str());
        if (const auto job = printer.GetJob<JOB_INFO_1W>(m_spooled.JobId()))
            std::printf(", job %lu status 0x%08lX (%s) \"%s\"", m_spooled.JobId(), job->Status,
                        NamesOf(job->Status, kJobStatusNames).c_str(),
                        Narrow(job->pStatus).c_str());
        std::printf("\n");
        return printerStatus;
    }

private:
    void SetState(uint32_t bits)
    {
        m_printer.WithPrinter([bits](sim::SimPrinterEngine& engine) { engine.SetState(bits); });
    }

    sim::SimPrinter& m_printer;
    const demo::DemoPrinter& m_spooled;
    bool m_out = false;
};

// Offers one piece until the port has taken all of it, as the spooler does: a write that the
// port refused, or that took nothing while the printer makes room, comes again after a pause.
bool WriteChunk(const PortExports& exports, HANDLE port, std::string chunk, PaperRoll& paper)
{
    size_t taken = 0;
    int retries = 0;
    while (taken < chunk.size())
    {
        DWORD written = 0;
        const BOOL ok = exports.writePort(port, reinterpret_cast<BYTE*>(chunk.data() + taken),
                                          static_cast<DWORD>(chunk.size() - taken), &written);
        const DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
        std::printf("host: PMIE_WritePort %zu bytes -> %d, %lu taken, error %lu%s\n",
                    chunk.size() - taken, ok, ok ? written : 0, error, NameOfError(error));
        if (ok && written > 0)
        {
            taken += written;
            retries = 0;
            continue;
        }
        if (++retries > kMaxRetries)
            return false;
        if (!ok)
            paper.AfterHold();
        ::Sleep(kRetryPauseMs);
    }
    return true;
}

bool WriteDocument(const PortExports& exports, HANDLE port, const demo::DemoPrinter& printer,
                   const LabelJob& job, PaperRoll& paper)
{
    DOC_INFO_1W document{};
    document.pDocName = const_cast<wchar_t*>(kDocumentName);
    document.pDatatype = const_cast<wchar_t*>(L"RAW");
    const BOOL started =
        exports.startDocPort(port, const_cast<wchar_t*>(printer.Name().c_str()), printer.JobId(), 1,
                             reinterpret_cast<BYTE*>(&document));
    std::printf("host: PMIE_StartDocPort job %lu -> %d\n", printer.JobId(), started);
    bool written = started != FALSE;
    bool paperLeft = true;
    for (size_t offset = 0; written && offset < job.stream.size(); offset += kChunkBytes)
    {
        if (paperLeft && offset >= job.firstLabelEnd)
        {
            paper.RunOut();
            paperLeft = false;
        }
        written = WriteChunk(exports, port, job.stream.substr(offset, kChunkBytes), paper);
    }
    if (started)
    {
        const BOOL ended = exports.endDocPort(port);
        std::printf("host: PMIE_EndDocPort -> %d\n", ended);
        written = written && ended;
    }
    return written;
}

bool PrintThroughPort(const PortExports& exports, sim::SimHostPort& hostPort,
                      const demo::DemoPrinter& printer, const LabelJob& job, PaperRoll& paper)
{
    HANDLE port = nullptr;
    const BOOL opened =
        exports.openPort(nullptr, hostPort.MonitorHandle(), const_cast<wchar_t*>(kPortName),
                         const_cast<wchar_t*>(printer.Name().c_str()), &port, hostPort.Table());
    std::printf("host: PMIE_OpenPortEx -> %d\n", opened);
    if (!opened)
        return false;
    const bool printed = WriteDocument(exports, port, printer, job, paper);
    paper.ShowSpooler();
    const BOOL closed = exports.closePort(port);
    std::printf("host: PMIE_ClosePort -> %d\n", closed);
    return printed && closed;
}

void ShowSection(const char* title, const std::string& text)
{
    std::printf("\n== %s (%zu bytes)\n%s", title, text.size(), text.c_str());
    if (!text.empty() && text.back() != '\n')
        std::printf("\n");
}

// What the printer's raw port received over all connections, once the port has let go of them.
std::string ReceivedBy(const sim::SimPrinter& printer)
{
    printer.WaitForSenderClose(printer.Connections(), kPrinterWaitMs);
    const std::vector<BYTE> bytes = printer.Received();
    return std::string(bytes.begin(), bytes.end());
}

// How often each label reached the printer.
void ShowLabelCounts(const std::string& received)
{
    for (const char* label : kLabels)
    {
        const std::string text(label);
        size_t count = 0;
        for (size_t at = received.find(text); at != std::string::npos;
             at = received.find(text, at + text.size()))
            ++count;
        std::printf("printer: got \"%s\" %zu time%s\n", text.substr(0, text.size() - 1).c_str(),
                    count, count == 1 ? "" : "s");
    }
}

// Prints the job and shows it; true when the printer got each label once, without its ZARP
// elements.
bool PrintJob(const PortExports& exports, sim::SimHostPort& hostPort,
              const demo::DemoPrinter& printer, sim::SimPrinter& labelPrinter,
              const demo::DemoFolder& folder)
{
    const LabelJob job = MakeLabelJob();
    PaperRoll paper(labelPrinter, printer);
    const bool printed = PrintThroughPort(exports, hostPort, printer, job, paper);
    const std::string received = ReceivedBy(labelPrinter);

    ShowSection("What went in", job.stream);
    ShowSection("What the printer got", received);
    ShowSection("Job log", folder.Read(demo::DemoPrinter::LogFileName()));

    std::printf("\n");
    ShowLabelCounts(received);
    const bool exact = received == job.expected;
    std::printf("host: the printer got %s\n",
                exact ? "exactly the labels without their elements" : "something else");
    return printed && exact;
}

// Until the standard input ends: the one who started the host tells it to stop by closing it.
void WaitForInputEnd()
{
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    char bytes[256];
    DWORD read = 0;
    while (input != nullptr && input != INVALID_HANDLE_VALUE &&
           ::ReadFile(input, bytes, sizeof bytes, &read, nullptr) && read != 0)
    {
    }
}

bool ServeWeb(HMODULE module, sim::SimHostPort& hostPort, const demo::DemoPrinter& printer)
{
    const sim::WebExports web = sim::WebExports::Of(module);
    if (!web.AllFound())
    {
        std::printf("host: the DLL lacks a web-server export\n");
        return false;
    }
    // As the spooler does, it opens the printer's port through the DLL when it is asked for
    // printer data that the port answers, and closes it when it lets go of the monitor.
    const SimSpoolerPortMonitor monitor =
        SimSpoolerPortMonitorOf(module, hostPort.MonitorHandle(), hostPort.Table());
    SimSpooler_SetPortMonitor(&monitor);
    bool served = false;
    {
        const sim::SimWebServer server(web, 0, printer.Name());
        served = static_cast<bool>(server);
        if (served)
            std::printf("host: web server on 127.0.0.1:%u for the printer \"%s\"\n", server.Port(),
                        Narrow(printer.Name().c_str()).c_str());
        else
            std::printf("host: the web server could not start\n");
        std::fflush(stdout);
        if (served)
            WaitForInputEnd();
    }
    SimSpooler_SetPortMonitor(nullptr);
    std::printf("host: web server stopped\n");
    return served;
}

struct Verbs
{
    bool print = false;
    bool serve = false;
    bool known = true;
};

Verbs ReadVerbs(int argc, char** argv)
{
    Verbs verbs;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "print") == 0)
            verbs.print = true;
        else if (std::strcmp(argv[i], "serve") == 0)
            verbs.serve = true;
        else
            verbs.known = false;
    }
    verbs.print = verbs.print || !verbs.serve;
    return verbs;
}

int RunDemo(HMODULE module, const Verbs& verbs)
{
    PortExports exports;
    if (!LoadPortExports(module, exports))
    {
        std::printf("host: the DLL lacks a port export\n");
        return 1;
    }
    // The driver's status module is read when the port starts watching the printer.
    ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_MONITOR", kStatusModuleSettings);
    const demo::DemoFolder folder;
    sim::SimPrinter labelPrinter;
    labelPrinter.WithPrinter([](sim::SimPrinterEngine& engine) {
        engine.SetInputBuffer(kInputBufferBytes, kPrintedPerStatusRequest);
    });
    const demo::TcpPortKey portKey(kPortName, labelPrinter.Port());
    const demo::DemoPrinter printer(folder, kPortName);
    if (!labelPrinter || !portKey || !printer)
    {
        std::printf("host: setting up the printer failed with error %lu\n", ::GetLastError());
        return 1;
    }
    sim::SimHostPort hostPort;
    bool done = true;
    if (verbs.print)
        done = PrintJob(exports, hostPort, printer, labelPrinter, folder);
    if (done && verbs.serve)
        done = ServeWeb(module, hostPort, printer);
    return done ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const Verbs verbs = ReadVerbs(argc, argv);
    if (!verbs.known)
    {
        std::printf("usage: tarnvik_host.exe [print] [serve]\n");
        return 2;
    }
    const std::wstring path = ModulePathBesideUs();
    const UniqueModule module(::LoadLibraryW(path.c_str()));
    if (!module)
    {
        std::printf("host: LoadLibrary failed with error %lu\n", ::GetLastError());
        return 1;
    }
    std::printf("host: loaded Tarnvik_V3_VuzOvu.dll, product version %s\n",
                ProductVersion(path).c_str());
    if (!Initialize(module.get()))
        return 1;
    return RunDemo(module.get(), verbs);
}
