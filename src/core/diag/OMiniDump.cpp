#include "core/diag/OMiniDump.h"

#include "core/base/Clock.h"
#include "core/io/OFile.h"
#include "core/log/EventLogLevel.h"
#include "core/log/OEventLog.h"

#include <dbghelp.h>
#include <shlwapi.h>

namespace
{

constexpr char kFunctionName[] = "OMiniDump::MiniDumpGenerate";
constexpr wchar_t kDumpSubfolder[] = L"\\Tarnvik\\Drivers\\Dump\\";
constexpr char kFilePrefix[] = "qlcrash_";
constexpr uint64_t kMinimumDumpInterval = 60000; // ms: a second fault within it is not dumped
// Data segments with the memory they point to: enough to read a fault's variables.
constexpr auto kDumpType =
    static_cast<MINIDUMP_TYPE>(MiniDumpWithDataSegs | MiniDumpWithIndirectlyReferencedMemory);
constexpr int kCommonAppDataCreate = 0x0023 | 0x8000; // CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE
constexpr DWORD kFolderPathCurrent = 0;               // SHGFP_TYPE_CURRENT

UniqueKernelHandle CreateDumpMutex()
{
    wchar_t name[64];
    ::wsprintfW(name, L"Tarnvik_MiniDump_Mutex_%lu", ::GetCurrentProcessId());
    return UniqueKernelHandle(::CreateMutexW(nullptr, FALSE, name));
}

// The shell is looked up at run time: the spooler may run where its folder functions are
// missing, and a dump folder is not worth failing to load for.
OString CommonApplicationDataFolder()
{
    using GetFolderPath = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
    const UniqueModule shell(::LoadLibraryW(L"Shell32.dll"));
    if (!shell)
        return OString();
    const auto getFolderPath = reinterpret_cast<GetFolderPath>(
        reinterpret_cast<void*>(::GetProcAddress(shell.get(), "SHGetFolderPathW")));
    wchar_t path[MAX_PATH] = {};
    if (getFolderPath == nullptr ||
        FAILED(getFolderPath(nullptr, kCommonAppDataCreate, nullptr, kFolderPathCurrent, path)))
        return OString();
    return OString(path);
}

bool PathExists(const OString& path)
{
    return !path.IsEmpty() && ::PathFileExistsW(path.GetWideText());
}

OString FreeFileName(const OString& prefix)
{
    for (int n = 0;; ++n)
    {
        wchar_t number[16];
        ::wsprintfW(number, L"%4.4d", n);
        OString name = prefix + number + ".dmp";
        if (!PathExists(name))
            return name;
    }
}

OString AddressText(const void* address)
{
#if defined(_WIN64)
    return OString::HexFromUInt64(reinterpret_cast<uint64_t>(address));
#else
    return OString::HexFromUInt32(reinterpret_cast<uint32_t>(address));
#endif
}

OString ContextText(const EXCEPTION_POINTERS* pointers)
{
    OString text(L"Unrecoverable Error:");
    if (pointers == nullptr || pointers->ExceptionRecord == nullptr)
        return text;
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    OString details;
    details.FormatWide(L"\n    Error: %x\n    Flags: %x", record.ExceptionCode,
                       record.ExceptionFlags);
    text += L"\n    At Address: ";
    text += AddressText(record.ExceptionAddress);
    text += L" ";
    text += details;
    return text;
}

OString ErrorNumber(DWORD error)
{
    OString text;
    text.Format("%lu", error);
    return text;
}

// Messages are built only for a log that takes errors.
class DumpReport
{
public:
    explicit DumpReport(const std::shared_ptr<OEventLog>& log)
        : m_log(log && log->IsEnabled(EventLogLevel::Error) ? log.get() : nullptr)
    {
    }

    template <typename... Parts>
    void Say(const Parts&... parts) const
    {
        if (m_log == nullptr)
            return;
        OString text(kFunctionName);
        text += ": ";
        ((text += parts), ...);
        m_log->Log(text, EventLogLevel::Error);
    }

private:
    OEventLog* m_log;
};

} // namespace

OMiniDump& OMiniDump::Instance()
{
    static OMiniDump instance;
    return instance;
}

OMiniDump::OMiniDump()
    : m_mutex(CreateDumpMutex())
{
    OString folder = CommonApplicationDataFolder();
    if (folder.IsEmpty())
        return;
    folder += kDumpSubfolder;
    if (CreateDirectoryTree(folder))
        UseFolder(folder);
}

OMiniDump::OMiniDump(const OString& folder)
    : m_mutex(CreateDumpMutex())
{
    UseFolder(folder);
}

void OMiniDump::UseFolder(const OString& folder)
{
    m_folder = folder;
    m_filePrefix = folder + kFilePrefix;
}

MiniDumpResult OMiniDump::MiniDumpGenerate(EXCEPTION_POINTERS* pointers,
                                           const std::shared_ptr<OEventLog>& log)
{
    const DumpReport report(log);
    if (!PathExists(m_folder))
    {
        report.Say("\n     Path [", m_folder,
                   "] is invalid or does not exist, unable to create a dump file.\n");
        return MiniDumpResult::FolderMissing;
    }
    const OString fileName = FreeFileName(m_filePrefix);
    const OString context = ContextText(pointers);

    switch (::WaitForSingleObject(m_mutex.get(), 0))
    {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED: // the previous writer ended; the mutex is ours all the same
        break;
    case WAIT_TIMEOUT:
        report.Say(context, "\n    Not creating dump file on this thread.  Another thread is "
                            "already creating it.");
        return MiniDumpResult::NotWritten;
    default:
        report.Say(context, "\n     WaitForSingleObject Encountered error ",
                   ErrorNumber(::GetLastError()), ", Not creating dump file.");
        return MiniDumpResult::NotWritten;
    }
    const MiniDumpResult result = WriteLocked(pointers, context, fileName, log);
    ::ReleaseMutex(m_mutex.get());
    return result;
}

MiniDumpResult OMiniDump::WriteLocked(EXCEPTION_POINTERS* pointers, const OString& context,
                                      const OString& fileName,
                                      const std::shared_ptr<OEventLog>& log)
{
    const DumpReport report(log);
    const uint64_t now = Clock::Ticks();
    if (m_hasDumped && now - m_lastDumpTick <= kMinimumDumpInterval)
    {
        report.Say(context, "\n    Not creating dump file due to time proximity to prior dump.");
        return MiniDumpResult::NotWritten;
    }
    m_lastDumpTick = now;
    m_hasDumped = true;
    report.Say(context, "\n    Attempting to create dump file:\n    ", fileName);

    const UniqueFileHandle file(::CreateFileW(fileName.GetWideText(), GENERIC_READ | GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              CREATE_ALWAYS, 0, nullptr));
    if (!file)
    {
        report.Say(context, "\n    Dump file creation failed with error ",
                   ErrorNumber(::GetLastError()), ".  No dump file created.");
        return MiniDumpResult::NotWritten;
    }
    // The debug help library reads the record without asking whether there is one: pointers
    // without a record give a dump without an exception stream rather than a second fault.
    const bool hasRecord = pointers != nullptr && pointers->ExceptionRecord != nullptr;
    MINIDUMP_EXCEPTION_INFORMATION exception{::GetCurrentThreadId(), pointers, TRUE};
    if (!::MiniDumpWriteDump(::GetCurrentProcess(), ::GetCurrentProcessId(), file.get(), kDumpType,
                             hasRecord ? &exception : nullptr, nullptr, nullptr))
    {
        // The partly written file stays: it may still tell something.
        report.Say(context, "\n    Dump file write failed with error ",
                   ErrorNumber(::GetLastError()), ":\n    ", fileName);
        return MiniDumpResult::NotWritten;
    }
    report.Say(context, "\n    Successfully created dump file:\n    ", fileName);
    return MiniDumpResult::Written;
}
