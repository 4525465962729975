// The stand-in for the host print monitor: it loads the real DLL as the spooler's host does and
// prints one job of three labels through its exports to a raw TCP printer on loopback, then
// shows what went in, what the printer got and the job log that the job left.
#include "DemoSetup.h"
#include "SimHostPort.h"
#include "SimPrinter.h"
#include "core/base/UniqueHandle.h"
#include "interface/VuzOvuInterface.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

constexpr wchar_t kPortName[] = L"IP_127.0.0.1";
constexpr wchar_t kDocumentName[] = L"Three labels";
// The spooler hands a job over in pieces that cut through lines and elements alike.
constexpr size_t kChunkBytes = 48;
constexpr DWORD kPrinterWaitMs = 5000;

constexpr const char* kLabels[] = {
    "^XA^FO40,40^A0N,50,50^FDParcel 1 of 3^FS^XZ\n",
    "^XA^FO40,40^A0N,50,50^FDParcel 2 of 3^FS^XZ\n",
    "^XA^FO40,40^A0N,50,50^FDParcel 3 of 3^FS^XZ\n",
};

struct LabelJob
{
    std::string stream;   // what the application printed
    std::string expected; // the same without its ZARP elements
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

// Offers one piece until the port has taken all of it, as the spooler does.
bool WriteChunk(const PortExports& exports, HANDLE port, std::string chunk)
{
    size_t taken = 0;
    while (taken < chunk.size())
    {
        DWORD written = 0;
        const BOOL ok = exports.writePort(port, reinterpret_cast<BYTE*>(chunk.data() + taken),
                                          static_cast<DWORD>(chunk.size() - taken), &written);
        const DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
        std::printf("host: PMIE_WritePort %zu bytes -> %d, %lu taken, error %lu\n",
                    chunk.size() - taken, ok, written, error);
        if (!ok || written == 0)
            return false;
        taken += written;
    }
    return true;
}

bool WriteDocument(const PortExports& exports, HANDLE port, const demo::DemoPrinter& printer,
                   const std::string& stream)
{
    DOC_INFO_1W document{};
    document.pDocName = const_cast<wchar_t*>(kDocumentName);
    document.pDatatype = const_cast<wchar_t*>(L"RAW");
    const BOOL started =
        exports.startDocPort(port, const_cast<wchar_t*>(printer.Name().c_str()), printer.JobId(), 1,
                             reinterpret_cast<BYTE*>(&document));
    std::printf("host: PMIE_StartDocPort job %lu -> %d\n", printer.JobId(), started);
    bool written = started != FALSE;
    for (size_t offset = 0; written && offset < stream.size(); offset += kChunkBytes)
        written = WriteChunk(exports, port, stream.substr(offset, kChunkBytes));
    if (started)
    {
        const BOOL ended = exports.endDocPort(port);
        std::printf("host: PMIE_EndDocPort -> %d\n", ended);
        written = written && ended;
    }
    return written;
}

bool PrintJob(const PortExports& exports, sim::SimHostPort& hostPort,
              const demo::DemoPrinter& printer, const std::string& stream)
{
    HANDLE port = nullptr;
    const BOOL opened =
        exports.openPort(nullptr, hostPort.MonitorHandle(), const_cast<wchar_t*>(kPortName),
                         const_cast<wchar_t*>(printer.Name().c_str()), &port, hostPort.Table());
    std::printf("host: PMIE_OpenPortEx -> %d\n", opened);
    if (!opened)
        return false;
    const bool printed = WriteDocument(exports, port, printer, stream);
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

int RunDemo(HMODULE module)
{
    PortExports exports;
    if (!LoadPortExports(module, exports))
    {
        std::printf("host: the DLL lacks a port export\n");
        return 1;
    }
    const demo::DemoFolder folder;
    const sim::SimPrinter labelPrinter;
    const demo::TcpPortKey portKey(kPortName, labelPrinter.Port());
    const demo::DemoPrinter printer(folder, kPortName);
    if (!labelPrinter || !portKey || !printer)
    {
        std::printf("host: setting up the printer failed with error %lu\n", ::GetLastError());
        return 1;
    }
    sim::SimHostPort hostPort;
    const LabelJob job = MakeLabelJob();
    const bool printed = PrintJob(exports, hostPort, printer, job.stream);
    const std::string received = ReceivedBy(labelPrinter);

    ShowSection("What went in", job.stream);
    ShowSection("What the printer got", received);
    ShowSection("Job log", folder.Read(demo::DemoPrinter::LogFileName()));

    const bool exact = received == job.expected;
    std::printf("\nhost: the printer got %s\n",
                exact ? "exactly the labels without their elements" : "something else");
    return printed && exact ? 0 : 1;
}

} // namespace

int main()
{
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
    return RunDemo(module.get());
}
