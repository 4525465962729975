// Printer drivers: installed into the driver folder of their environment, read and removed.
#include "RecordWriter.h"
#include "SpoolerModel.h"

#include <winspool.h>

using namespace simspooler;

namespace
{

struct Environment
{
    const wchar_t* name;
    const wchar_t* folder;
};

constexpr Environment kEnvironments[] = {
    {L"Windows NT x86", L"W32X86"},
    {L"Windows x64", L"x64"},
};

#ifdef _WIN64
constexpr const wchar_t* kNativeEnvironment = L"Windows x64";
#else
constexpr const wchar_t* kNativeEnvironment = L"Windows NT x86";
#endif

const Environment* FindEnvironment(const wchar_t* name)
{
    const wchar_t* wanted = name != nullptr && *name != L'\0' ? name : kNativeEnvironment;
    for (const Environment& environment : kEnvironments)
    {
        if (SameName(environment.name, wanted))
            return &environment;
    }
    return nullptr;
}

// ...\system32\spool\drivers\<environment folder>, made when it is missing.
std::wstring DriverDirectory(const Environment& environment)
{
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    std::wstring path = system;
    for (const wchar_t* part : {L"spool", L"drivers", environment.folder})
    {
        path.append(L"\\").append(part);
        ::CreateDirectoryW(path.c_str(), nullptr);
    }
    return path;
}

std::wstring FolderOf(const std::wstring& path)
{
    const size_t at = path.find_last_of(L'\\');
    return at == std::wstring::npos ? std::wstring() : path.substr(0, at);
}

std::wstring NameOf(const std::wstring& path)
{
    const size_t at = path.find_last_of(L'\\');
    return at == std::wstring::npos ? path : path.substr(at + 1);
}

// Copies the driver's files into its version folder and points the record at the copies, as
// the spooler does. A bare file name is looked for beside the driver file.
class DriverFileCopier
{
public:
    DriverFileCopier(const std::wstring& sourceFolder, std::wstring targetFolder)
        : m_sourceFolder(sourceFolder)
        , m_targetFolder(std::move(targetFolder))
    {
        ::CreateDirectoryW(m_targetFolder.c_str(), nullptr);
    }

    bool Copy(std::wstring& file)
    {
        if (file.empty())
            return true;
        const std::wstring source =
            file.find(L'\\') != std::wstring::npos ? file : m_sourceFolder + L"\\" + file;
        const std::wstring target = m_targetFolder + L"\\" + NameOf(file);
        if (!SameName(source, target.c_str()) &&
            !::CopyFileW(source.c_str(), target.c_str(), FALSE))
            return false;
        file = target;
        return true;
    }

private:
    std::wstring m_sourceFolder;
    std::wstring m_targetFolder;
};

std::vector<std::wstring> EntriesOf(const wchar_t* list)
{
    std::vector<std::wstring> entries;
    for (const wchar_t* entry = list; entry != nullptr && *entry != L'\0';
         entry += wcslen(entry) + 1)
        entries.emplace_back(entry);
    return entries;
}

Driver DriverOfRecord(DWORD level, const BYTE* data, const Environment& environment)
{
    const auto& head = *reinterpret_cast<const DRIVER_INFO_2W*>(data);
    Driver driver;
    driver.version = head.cVersion;
    driver.name = TextOf(head.pName);
    driver.environment = environment.name;
    driver.driverPath = TextOf(head.pDriverPath);
    driver.dataFile = TextOf(head.pDataFile);
    driver.configFile = TextOf(head.pConfigFile);
    if (level >= 3)
    {
        const auto& more = *reinterpret_cast<const DRIVER_INFO_3W*>(data);
        driver.helpFile = TextOf(more.pHelpFile);
        driver.dependentFiles = EntriesOf(more.pDependentFiles);
        driver.monitorName = TextOf(more.pMonitorName);
        driver.defaultDataType = TextOf(more.pDefaultDataType);
    }
    return driver;
}

bool CopyDriverFiles(Driver& driver, const Environment& environment)
{
    DriverFileCopier copier(FolderOf(driver.driverPath),
                            DriverDirectory(environment) + L"\\" + std::to_wstring(driver.version));
    bool copied = copier.Copy(driver.driverPath) && copier.Copy(driver.dataFile) &&
                  copier.Copy(driver.configFile) && copier.Copy(driver.helpFile);
    for (std::wstring& file : driver.dependentFiles)
        copied = copied && copier.Copy(file);
    return copied;
}

struct DriverLevel
{
    DWORD level;
    DWORD bytes;
};

constexpr DriverLevel kDriverLevels[] = {
    {2, sizeof(DRIVER_INFO_2W)},
    {3, sizeof(DRIVER_INFO_3W)},
    {4, sizeof(DRIVER_INFO_4W)},
    {6, sizeof(DRIVER_INFO_6W)},
};

DWORD DriverRecordBytes(DWORD level)
{
    for (const DriverLevel& entry : kDriverLevels)
    {
        if (entry.level == level)
            return entry.bytes;
    }
    return 0;
}

// The levels share their leading fields, so one full record is filled and its head placed.
void FillDriver(RecordWriter& writer, const Driver& driver, DWORD level, DWORD bytes)
{
    DRIVER_INFO_6W record{};
    record.cVersion = driver.version;
    record.pName = writer.Text(driver.name);
    record.pEnvironment = writer.Text(driver.environment);
    record.pDriverPath = writer.Text(driver.driverPath);
    record.pDataFile = writer.Text(driver.dataFile);
    record.pConfigFile = writer.Text(driver.configFile);
    if (level >= 3)
    {
        record.pHelpFile = writer.Text(driver.helpFile);
        record.pDependentFiles = writer.MultiText(driver.dependentFiles);
        record.pMonitorName = writer.Text(driver.monitorName);
        record.pDefaultDataType = writer.Text(driver.defaultDataType);
    }
    writer.Place(&record, bytes, 0);
}

} // namespace

extern "C"
{

    BOOL WINAPI AddPrinterDriverExW(LPWSTR /*serverName*/, DWORD level, LPBYTE data,
                                    DWORD /*copyFlags*/)
    {
        if (DriverRecordBytes(level) == 0)
            return Fail(ERROR_INVALID_LEVEL);
        const auto* head = reinterpret_cast<const DRIVER_INFO_2W*>(data);
        if (head == nullptr || head->pName == nullptr || head->pDriverPath == nullptr)
            return Fail(ERROR_INVALID_PARAMETER);
        const Environment* environment = FindEnvironment(head->pEnvironment);
        if (environment == nullptr)
            return Fail(ERROR_INVALID_ENVIRONMENT);
        Driver driver = DriverOfRecord(level, data, *environment);
        if (!CopyDriverFiles(driver, *environment))
            return FALSE; // CopyFile's error stands
        Spooler& spooler = Spooler::Instance();
        const SpoolerLock lock(spooler.Lock());
        spooler.SetDriver(std::move(driver));
        return TRUE;
    }

    BOOL WINAPI AddPrinterDriverW(LPWSTR serverName, DWORD level, LPBYTE data)
    {
        return AddPrinterDriverExW(serverName, level, data, APD_COPY_NEW_FILES);
    }

    BOOL WINAPI DeletePrinterDriverW(LPWSTR /*serverName*/, LPWSTR /*environment*/,
                                     LPWSTR driverName)
    {
        Spooler& spooler = Spooler::Instance();
        const SpoolerLock lock(spooler.Lock());
        const Driver* driver = spooler.FindDriver(driverName);
        if (driver == nullptr)
            return Fail(ERROR_UNKNOWN_PRINTER_DRIVER);
        if (spooler.IsDriverInUse(driver->name))
            return Fail(ERROR_PRINTER_DRIVER_IN_USE);
        spooler.DeleteDriver(driverName);
        return TRUE;
    }

    BOOL WINAPI GetPrinterDriverW(HANDLE handle, LPWSTR /*environment*/, DWORD level, LPBYTE buffer,
                                  DWORD size, LPDWORD needed)
    {
        Spooler& spooler = Spooler::Instance();
        const SpoolerLock lock(spooler.Lock());
        const Printer* printer = spooler.PrinterOf(handle);
        if (printer == nullptr)
            return Fail(ERROR_INVALID_HANDLE);
        const DWORD bytes = DriverRecordBytes(level);
        if (bytes == 0)
            return Fail(ERROR_INVALID_LEVEL);
        const Driver* driver = spooler.FindDriver(printer->driver.c_str());
        if (driver == nullptr)
            return Fail(ERROR_UNKNOWN_PRINTER_DRIVER);
        return WriteRecords(buffer, size, needed, bytes, [&](RecordWriter& writer) {
            FillDriver(writer, *driver, level, bytes);
        });
    }

    BOOL WINAPI GetPrinterDriverDirectoryW(LPWSTR /*serverName*/, LPWSTR environmentName,
                                           DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed)
    {
        if (level != 1)
            return Fail(ERROR_INVALID_LEVEL);
        const Environment* environment = FindEnvironment(environmentName);
        if (environment == nullptr)
            return Fail(ERROR_INVALID_ENVIRONMENT);
        const std::wstring directory = DriverDirectory(*environment);
        return WriteRecords(buffer, size, needed, 0,
                            [&](RecordWriter& writer) { writer.Text(directory); });
    }

} // extern "C"
