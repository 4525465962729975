#include "DemoSetup.h"

#include "core/base/UniqueHandle.h"

#include <winspool.h>

#include <iterator>
#include <utility>

namespace demo
{
namespace
{

constexpr wchar_t kTcpPortsKey[] =
    L"System\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\";
// Relative to the printer's own data, since it is passed to SetPrinterDataExW, unlike the port
// path above, which lies under HKEY_LOCAL_MACHINE.
constexpr wchar_t kJobLogKey[] = L"Settings\\Logging\\Jobs";
constexpr wchar_t kStatusKey[] = L"Settings\\Status";
constexpr const wchar_t* kDriverFiles[] = {L"DemoDrv.dll", L"DemoDrv.ini", L"DemoUI.dll"};
// Used twice and must agree: it registers the driver and names the subfolder in which RemoveCopies
// looks for the copied files.
constexpr DWORD kDriverVersion = 3;

// The numbers are stored as they are in each field's "Format" value, so renumbering changes what
// is written to the printer's data.
enum class FieldFormat : DWORD
{
    Text = 0,
    Number = 1,
    Time = 3,
};

struct JobLogField
{
    const wchar_t* key;
    const wchar_t* label;
    FieldFormat format;
    const wchar_t* parameters;
};

// Position matters: DefineJobLog writes the index as the field's "Order", so JobName gets 0 and
// StartTime gets 5.
constexpr JobLogField kJobLogFields[] = {
    {L"JobName", L"Document", FieldFormat::Text, L""},
    {L"UserName", L"User", FieldFormat::Text, L""},
    {L"Size", L"Bytes", FieldFormat::Number, L""},
    {L"PageCount", L"Labels", FieldFormat::Number, L""},
    {L"Status", L"Status", FieldFormat::Text, L""},
    {L"StartTime", L"Started", FieldFormat::Time, L"%Y-%m-%d %H:%M:%S"},
};

// The driver's modules that the build puts beside the host, and their names in the package: the
// configuration module carries the family code of the demo driver's data file, "DemoDrv.ini".
struct PackagedModule
{
    const wchar_t* built;
    const wchar_t* packaged;
};
constexpr PackagedModule kPackagedModules[] = {
    {L"Tarnvik_ConfigModule_TST.dll", L"Tarnvik_ConfigModule_DEM.dll"},
    {L"Tarnvik_V3_Status.dll", L"Tarnvik_V3_Status.dll"},
};

// The printer is asked for its status this often while a job runs, in milliseconds.
constexpr DWORD kPollingIntervalMs = 50;

std::wstring FolderOfHost()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring program(path, length);
    return program.substr(0, program.find_last_of(L"\\/") + 1);
}

// Process ids keep two demos that run at once in one prefix apart.
std::wstring WithProcessId(const wchar_t* name)
{
    return std::wstring(name) + L" " + std::to_wstring(::GetCurrentProcessId());
}

} // namespace

DemoFolder::DemoFolder()
{
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    // GetTempPathW returns a path ending in a backslash, so the name follows without one.
    m_path = std::wstring(temp) + WithProcessId(L"Tarnvik demo");
    ::CreateDirectoryW(m_path.c_str(), nullptr);
}

DemoFolder::~DemoFolder()
{
    WIN32_FIND_DATAW found{};
    const UniqueFindHandle search(::FindFirstFileW(File(L"*").c_str(), &found));
    for (bool more = static_cast<bool>(search); more; more = ::FindNextFileW(search.get(), &found))
    {
        // The search also returns "." and "..", which carry the directory attribute and are
        // skipped here. Files have to go first because RemoveDirectoryW removes only an empty
        // folder.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            ::DeleteFileW(File(found.cFileName).c_str());
    }
    ::RemoveDirectoryW(m_path.c_str());
}

std::string DemoFolder::Read(const wchar_t* name) const
{
    const UniqueFileHandle file(::CreateFileW(File(name).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                              nullptr, OPEN_EXISTING, 0, nullptr));
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    // Reads in blocks until a call succeeds with 0 bytes, the end of the file: 10000 bytes arrive
    // as 4096, 4096 and 1808. A file that cannot be opened gives an empty string, and a failed
    // read ends the loop with the text gathered so far.
    while (file && ::ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr) && read != 0)
        text.append(buffer, read);
    return text;
}

bool DemoFolder::WriteEmpty(const wchar_t* name) const
{
    // CREATE_ALWAYS empties a file that already exists. The handle is a temporary, so it is closed
    // before the caller goes on to use the file.
    return static_cast<bool>(UniqueFileHandle(
        ::CreateFileW(File(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr)));
}

TcpPortKey::TcpPortKey(const std::wstring& portName, uint16_t portNumber)
    : m_keyPath(kTcpPortsKey + portName)
{
    UniqueRegKey key;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, m_keyPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                          nullptr, key.put(), nullptr) != ERROR_SUCCESS)
        return;
    const std::wstring address = L"127.0.0.1";
    // REG_SZ sizes count bytes including the terminator: 9 characters and the NUL make 20 bytes.
    const auto addressBytes = static_cast<DWORD>((address.size() + 1) * sizeof(wchar_t));
    const auto* addressData = reinterpret_cast<const BYTE*>(address.c_str());
    // Widened because REG_DWORD data is four bytes and the parameter has only two.
    const DWORD number = portNumber;
    const DWORD rawProtocol = 1;
    m_written =
        ::RegSetValueExW(key.get(), L"HostName", 0, REG_SZ, addressData, addressBytes) == 0 &&
        ::RegSetValueExW(key.get(), L"IPAddress", 0, REG_SZ, addressData, addressBytes) == 0 &&
        ::RegSetValueExW(key.get(), L"PortNumber", 0, REG_DWORD,
                         reinterpret_cast<const BYTE*>(&number), sizeof(number)) == 0 &&
        ::RegSetValueExW(key.get(), L"Protocol", 0, REG_DWORD,
                         reinterpret_cast<const BYTE*>(&rawProtocol), sizeof(rawProtocol)) == 0;
}

// Runs whether or not all values were written, so a partly filled key goes too.
TcpPortKey::~TcpPortKey()
{
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, m_keyPath.c_str());
}

DemoDriver::DemoDriver(const DemoFolder& folder, std::wstring name)
    : m_name(std::move(name))
{
    m_added = Add(folder);
}

DemoDriver::~DemoDriver()
{
    // Only a driver this object added is unregistered, but the copies are removed either way,
    // after the registration is gone.
    if (m_added)
        ::DeletePrinterDriverW(nullptr, nullptr, m_name.data());
    RemoveCopies();
}

// The files must be in the folder before the spooler is called, since APD_COPY_ALL_FILES makes it
// copy them from the full paths given here. Any failure before that returns early with nothing
// registered.
bool DemoDriver::Add(const DemoFolder& folder)
{
    for (const wchar_t* file : kDriverFiles)
    {
        if (!folder.WriteEmpty(file))
            return false;
    }
    const std::wstring built = FolderOfHost();
    for (const PackagedModule& module : kPackagedModules)
    {
        if (!::CopyFileW((built + module.built).c_str(), folder.File(module.packaged).c_str(),
                         FALSE))
            return false;
    }
    // These strings must outlive the AddPrinterDriverExW call, because info holds bare pointers
    // into them. The indexes follow the order of kDriverFiles: driver, data, configuration.
    const std::wstring driverPath = folder.File(kDriverFiles[0]);
    const std::wstring dataFile = folder.File(kDriverFiles[1]);
    const std::wstring configFile = folder.File(kDriverFiles[2]);
    DRIVER_INFO_3W info{};
    info.cVersion = kDriverVersion;
    info.pName = m_name.data();
    info.pDriverPath = const_cast<wchar_t*>(driverPath.c_str());
    info.pDataFile = const_cast<wchar_t*>(dataFile.c_str());
    info.pConfigFile = const_cast<wchar_t*>(configFile.c_str());
    return ::AddPrinterDriverExW(nullptr, 3, reinterpret_cast<BYTE*>(&info), APD_COPY_ALL_FILES);
}

// The spooler copied the driver's files into its driver folder and, as Windows does, leaves
// them there when the driver goes.
void DemoDriver::RemoveCopies()
{
    wchar_t folder[MAX_PATH] = {};
    DWORD needed = 0;
    // The size is in bytes, not characters. The returned path has no version part, so "\3\" is
    // appended below.
    if (!::GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(folder),
                                      sizeof(folder), &needed))
        return;
    const std::wstring copies =
        std::wstring(folder) + L"\\" + std::to_wstring(kDriverVersion) + L"\\";
    for (const wchar_t* file : kDriverFiles)
        ::DeleteFileW((copies + file).c_str());
}

DemoPrinter::DemoPrinter(const DemoFolder& folder, const std::wstring& portName)
    : m_name(WithProcessId(L"Tarnvik Demo Printer"))
    , m_driver(folder, WithProcessId(L"Tarnvik Demo Driver"))
    , m_printer(Printer::Adopt(nullptr))
{
    // The order is needed: the printer names the driver, the settings need the printer's handle,
    // and the job comes last so that it starts with the settings in place.
    if (m_driver && AddPrinter(portName) && MarkDriverDataInitialized() &&
        SetDriverPackage(folder) && WatchPrinter() && DefineJobLog(folder))
        m_jobId = QueueJob(L"Three labels");
}

// The job is ended while the handle is still usable, then the printer is deleted. m_driver is
// destroyed after this body, which matters because the spooler refuses to delete a driver that a
// printer still uses.
DemoPrinter::~DemoPrinter()
{
    if (m_jobId != 0)
        ::EndDocPrinter(m_printer.Handle());
    if (m_printer)
        ::DeletePrinter(m_printer.Handle());
}

bool DemoPrinter::AddPrinter(const std::wstring& portName)
{
    PRINTER_INFO_2W info{};
    info.pPrinterName = m_name.data();
    info.pPortName = const_cast<wchar_t*>(portName.c_str());
    info.pDriverName = const_cast<wchar_t*>(m_driver.Name().c_str());
    info.pPrintProcessor = const_cast<wchar_t*>(L"WinPrint");
    info.pDatatype = const_cast<wchar_t*>(L"RAW");
    // The printer answers on its port: without the attribute nothing watches it.
    info.Attributes = PRINTER_ATTRIBUTE_ENABLE_BIDI;
    m_printer = Printer::Adopt(::AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info)));
    return static_cast<bool>(m_printer);
}

// A port opened before the driver has written its data waits for them for half a minute.
bool DemoPrinter::MarkDriverDataInitialized()
{
    return SetFlag(L"PrinterDriverData", L"Driver Data Initialized", 1);
}

// Points at the folder into which DemoDriver::Add copied the packaged modules.
bool DemoPrinter::SetDriverPackage(const DemoFolder& folder)
{
    return SetText(L"PrinterDriverData", L"DriverPackage", folder.Path());
}

// The port watches the printer while a job runs, so that the job waits while the printer cannot
// print.
bool DemoPrinter::WatchPrinter()
{
    return SetNumber(kStatusKey, L"Status Monitoring Mode", 1) &&
           SetNumber(kStatusKey, L"Active Polling Interval", kPollingIntervalMs) &&
           SetNumber(kStatusKey, L"Idle Polling Interval", kPollingIntervalMs);
}

// One CSV job log in the demo's folder, with a header line for its new file.
bool DemoPrinter::DefineJobLog(const DemoFolder& folder)
{
    const std::wstring log = kJobLogKey;
    bool defined = SetFlag(log, L"Enabled", 1) && SetNumber(log, L"Format", 0) &&
                   SetNumber(log, L"LogType", 0) && SetNumber(log, L"LogOrganization", 0) &&
                   SetText(log, L"LoggingDirectory", folder.Path()) &&
                   SetFlag(log, L"IncludeHeaderRecord", 1);
    for (size_t order = 0; defined && order < std::size(kJobLogFields); ++order)
    {
        const JobLogField& field = kJobLogFields[order];
        // Each field has its own subkey: Size goes to Settings\Logging\Jobs\Fields\Size with Name
        // "Bytes", Format 1 and Order 2. The loop condition stops at the first field that fails.
        const std::wstring key = log + L"\\Fields\\" + field.key;
        defined = SetText(key, L"Name", field.label) &&
                  SetNumber(key, L"Format", static_cast<DWORD>(field.format)) &&
                  SetNumber(key, L"Order", static_cast<DWORD>(order)) &&
                  SetText(key, L"Parameters", field.parameters);
    }
    return defined;
}

bool DemoPrinter::SetData(const std::wstring& key, const wchar_t* value, DWORD type,
                          const void* data, DWORD size)
{
    // Returns an error code rather than a BOOL, hence the comparison. The const_cast is there
    // because the parameter is declared non-const.
    return ::SetPrinterDataExW(m_printer.Handle(), key.c_str(), value, type,
                               static_cast<BYTE*>(const_cast<void*>(data)), size) == ERROR_SUCCESS;
}

bool DemoPrinter::SetText(const std::wstring& key, const wchar_t* value, const std::wstring& text)
{
    return SetData(key, value, REG_SZ, text.c_str(),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

bool DemoPrinter::SetNumber(const std::wstring& key, const wchar_t* value, DWORD number)
{
    return SetData(key, value, REG_DWORD, &number, sizeof(number));
}

// Stored as a single REG_BINARY byte, while SetNumber stores a four-byte REG_DWORD; the two are
// not interchangeable for a reader that checks the type.
bool DemoPrinter::SetFlag(const std::wstring& key, const wchar_t* value, BYTE flag)
{
    return SetData(key, value, REG_BINARY, &flag, sizeof(flag));
}

// A job in the queue as an application's print leaves it, so that the port reads a real job.
DWORD DemoPrinter::QueueJob(const wchar_t* documentName)
{
    DOC_INFO_1W document{};
    document.pDocName = const_cast<wchar_t*>(documentName);
    document.pDatatype = const_cast<wchar_t*>(L"RAW");
    // Returns the job's id, or 0 on failure, which the destructor reads as no job to end. The
    // document stays open until EndDocPrinter is called there.
    return ::StartDocPrinterW(m_printer.Handle(), 1, reinterpret_cast<BYTE*>(&document));
}

} // namespace demo
