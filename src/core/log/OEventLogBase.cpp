/*
 * Carries one event from a tagged log to its outlets and keeps the map of sources that those logs
 * share. GetInstance finds or makes a source under the map lock, and InitMask loads its level mask
 * before the source is handed out. Log then sends the line to the debugger when the level calls
 * for it and passes it to ReportEvent, which writes the event-log entry and, if the mask asks for
 * it, the text file. ReportEvent holds the source's own lock when IsEnabled may take the map lock
 * to purge, so code running under the map lock must not take a source's lock.
 */
#include "core/log/OEventLogBase.h"

#include "core/base/Clock.h"
#include "core/diag/LastError.h"
#include "core/log/EventLogLevel.h"
#include "core/registry/ORegistry.h"
#include "core/strings/Codecs.h"
#include "core/sync/OMutex.h"

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace
{

constexpr uint32_t MaskRefreshPeriod = 5000; // ms between readings of a source's mask
constexpr uint32_t PurgePeriod = 300000;     // ms between purges of idle sources
constexpr uint32_t IdleLifetime = 120000;    // ms a source nobody holds is kept
constexpr DWORD FileMutexTimeout = 10000;    // ms a line waits for other writers of the file

constexpr wchar_t LogFolder[] = L"C:\\Log Files";
constexpr wchar_t MessageFileName[] = L"\\Tarnvik_EventMessages.dll";
constexpr char FileMutexPrefix[] = "Quellory File Log Mutex for ";
constexpr char TruncationMark[] = " **** Message too long. OEventLogBase truncated it ****";

struct EventKind
{
    WORD type;
    DWORD eventId;
};
constexpr EventKind ErrorEvent{EVENTLOG_ERROR_TYPE, 0xCFFF0300};
constexpr EventKind WarningEvent{EVENTLOG_WARNING_TYPE, 0x8FFF0200};
constexpr EventKind InfoEvent{EVENTLOG_INFORMATION_TYPE, 0x4FFF0100};

// Tests bits, not equality, and the gravest wins: a mask with both Error and Warning gives
// ErrorEvent. A mask with neither, even 0, counts as information.
constexpr const EventKind& EventKindOf(uint32_t levelMask)
{
    if (levelMask & EventLogLevel::Error)
        return ErrorEvent;
    return (levelMask & EventLogLevel::Warning) ? WarningEvent : InfoEvent;
}

constexpr DWORD EventIdOf(WORD type)
{
    for (const EventKind& kind : {ErrorEvent, WarningEvent, InfoEvent})
    {
        if (kind.type == type)
            return kind.eventId;
    }
    return InfoEvent.eventId;
}

struct LevelName
{
    uint32_t mask;
    const char* name;
};
constexpr std::array<LevelName, 20> LevelNames{{
    {EventLogLevel::Error, "Errors"},
    {EventLogLevel::Warning, "Warnings"},
    {EventLogLevel::Info, "Info"},
    {EventLogLevel::DetailInfo, "DetailInfo"},
    {EventLogLevel::DetailInfoA, "DetailInfoA"},
    {EventLogLevel::DetailInfoB, "DetailInfoB"},
    {EventLogLevel::DetailInfoC, "DetailInfoC"},
    {EventLogLevel::DetailInfoD, "DetailInfoD"},
    {EventLogLevel::DetailInfoE, "DetailInfoE"},
    {EventLogLevel::DetailInfoF, "DetailInfoF"},
    {EventLogLevel::DetailInfoG, "DetailInfoG"},
    {EventLogLevel::DetailInfoH, "DetailInfoH"},
    {EventLogLevel::DetailInfoI, "DetailInfoI"},
    {EventLogLevel::DetailInfoJ, "DetailInfoJ"},
    {EventLogLevel::DetailInfoK, "DetailInfoK"},
    {EventLogLevel::DetailInfoL, "DetailInfoL"},
    {EventLogLevel::DetailInfoM, "DetailInfoM"},
    {EventLogLevel::DetailInfoN, "DetailInfoN"},
    {EventLogLevel::DetailInfoO, "DetailInfoO"},
    {EventLogLevel::DetailInfoP, "DetailInfoP"},
}};

// Cut to 32 bits, so it wraps after about 49.7 days. Ages must be taken by unsigned subtraction,
// which survives the wrap: now 0x00000010 minus then 0xFFFFFFF0 gives 0x20, or 32 ms.
uint32_t LowTick()
{
    return static_cast<uint32_t>(Clock::Ticks());
}

EventLogRawRecord MakeRawRecord(uint32_t levelMask)
{
    EventLogRawRecord record;
    record.tick = LowTick();
    LARGE_INTEGER counter{};
    ::QueryPerformanceCounter(&counter);
    record.performanceCounter = counter.QuadPart;
    record.levelMask = levelMask;
    record.threadId = ::GetCurrentThreadId();
    record.processId = ::GetCurrentProcessId();
    return record;
}

// The event log takes at most 31766 characters in one string; longer texts are cut and marked.
OString ReportedText(const OString& text)
{
    if (text.GetLength() <= OEventLogBase::MaxReportedLength)
        return text;
    return text.Left(OEventLogBase::MaxReportedLength) + TruncationMark;
}

EventLogOutlet g_systemOutlet;
const EventLogEnvironment g_systemEnvironment{L"LOCAL:DebugLogMasks\\", HKEY_LOCAL_MACHINE,
                                              L"SYSTEM\\CurrentControlSet\\Services\\Eventlog\\",
                                              &g_systemOutlet};
// Holds a bare pointer without ownership, so an installed environment and its outlet must outlive
// their use by every logging thread.
std::atomic<const EventLogEnvironment*> g_environment{&g_systemEnvironment};

const EventLogEnvironment& Environment()
{
    return *g_environment.load(std::memory_order_acquire);
}

// The process keeps one source per name. The map is never destroyed: logging may still happen
// while the runtime tears down the objects of other files at unload.
struct SourceMap
{
    // Recursive because GetInstance runs InitMask while holding it; a call that comes back here on
    // the same thread enters again instead of deadlocking.
    std::recursive_mutex lock;
    std::map<std::wstring, std::shared_ptr<OEventLogBase>> sources;
};

SourceMap& Sources()
{
    static auto* const map = new SourceMap;
    return *map;
}

std::atomic<uint32_t> g_lastPurge{0};

bool SetValue(HKEY key, const wchar_t* name, DWORD type, const void* data, DWORD size)
{
    return ::RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size) ==
           ERROR_SUCCESS;
}

bool SetString(HKEY key, const wchar_t* name, const std::wstring& text)
{
    // The registry wants the size in bytes with the terminating null: "abc" is stored as (3 + 1) *
    // 2 = 8 bytes.
    return SetValue(key, name, REG_SZ, text.c_str(),
                    static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

bool SetDword(HKEY key, const wchar_t* name, DWORD value)
{
    return SetValue(key, name, REG_DWORD, &value, sizeof value);
}

std::wstring MessageFilePath()
{
    std::array<wchar_t, MAX_PATH> folder{};
    const UINT length = ::GetSystemDirectoryW(folder.data(), MAX_PATH);
    // On a short buffer the call returns the size it needs, not the length written, so a result of
    // MAX_PATH or more is treated like the failure result 0: the folder is left out and only the
    // file name with its backslash remains.
    return std::wstring(folder.data(), length < MAX_PATH ? length : 0) + MessageFileName;
}

// A text file takes each line feed as carriage return and line feed, as a file written in the
// runtime's text mode does.
std::string WithCrLf(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 16);
    for (const char c : text)
    {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

void AppendToFile(const OString& path, const OString& line)
{
    // Append access without general write access makes the system put each write at the current
    // end of the file, and the sharing flags let other processes hold it open for writing too.
    // OPEN_ALWAYS creates the file but not its folder; if that is missing the line is dropped
    // silently.
    const UniqueFileHandle file(::CreateFileW(path, FILE_APPEND_DATA,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return;
    const std::string bytes = WithCrLf(line.GetNarrowText());
    DWORD written = 0;
    ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

} // namespace

void EventLogOutlet::Debug(const wchar_t* line)
{
    ::OutputDebugStringW(line);
}

bool EventLogOutlet::Report(HANDLE source, WORD type, DWORD eventId, const wchar_t* text,
                            const void* rawData, DWORD rawSize)
{
    const wchar_t* strings[] = {text};
    return ::ReportEventW(source, type, 0, eventId, nullptr, 1, rawSize, strings,
                          const_cast<void*>(rawData)) != FALSE;
}

OEventLogBase::Override::Override(const EventLogEnvironment& environment) noexcept
    : m_previous(g_environment.exchange(&environment))
{
}

// m_own copies the current environment before m_previous swaps it out. This relies on m_own being
// declared first in the class; the installed pointer then refers into this object.
OEventLogBase::Override::Override(EventLogOutlet& outlet) noexcept
    : m_own{Environment().maskKey, Environment().registrationHive, Environment().registrationKey,
            &outlet}
    , m_previous(g_environment.exchange(&m_own))
{
}

OEventLogBase::Override::~Override()
{
    // Puts back what was installed at construction, so nested overrides must end in reverse order.
    g_environment.store(m_previous);
}

std::shared_ptr<OEventLogBase> OEventLogBase::GetInstance(const OString& sourceName)
{
    SourceMap& map = Sources();
    const std::lock_guard lock(map.lock);
    // For a new name this inserts an empty pointer, which is filled before InitMask runs, so a
    // nested request for the same name finds the object instead of making a second one.
    auto& slot = map.sources[std::wstring(sourceName.GetWideText())];
    if (!slot)
    {
        slot.reset(new OEventLogBase(sourceName));
        slot->InitMask();
    }
    return slot;
}

OEventLogBase::OEventLogBase(const OString& sourceName)
    : m_mask(EventLogLevel::Default)
    , m_sourceName(sourceName)
{
}

OEventLogBase::~OEventLogBase() = default;

// Any size other than four bytes counts as a missing value and gives the default mask.
uint32_t OEventLogBase::ReadMask() const
{
    uint32_t value = 0;
    ORegistry registry;
    return registry.QueryValue(m_maskPath, &value, sizeof value) == sizeof value
               ? value
               : EventLogLevel::Default;
}

void OEventLogBase::InitMask()
{
    const LastErrorPreserver keep;
    m_maskPath = OString(Environment().maskKey) + m_sourceName;
    const uint32_t mask = ReadMask();
    m_mask.store(mask);
    m_lastMaskRead.store(LowTick());
    // Writing the mask back leaves a value to edit, and replaces one of the wrong size.
    ORegistry registry;
    registry.SetValue(m_maskPath, &mask, sizeof mask, REG_DWORD);
}

// Takes no source lock, since ReportEvent calls it with m_lock held and that mutex is not
// recursive. The mask and its time stamp are atomics for this reason.
bool OEventLogBase::IsEnabled(uint32_t bits)
{
    const uint32_t now = LowTick();
    if (now - m_lastMaskRead.load() > MaskRefreshPeriod)
    {
        const LastErrorPreserver keep;
        if (!m_maskPath.IsEmpty())
        {
            // Stamped before the slow registry read, so threads that arrive meanwhile mostly go on
            // with the old mask instead of reading it too. The same stamp tells PurgeIdle when the
            // source was last in use.
            m_lastMaskRead.store(now);
            m_mask.store(ReadMask());
        }
        // Reached only when this source's mask was due for a refresh, so the purge test costs
        // nothing on ordinary calls.
        if (now - g_lastPurge.load() > PurgePeriod)
        {
            PurgeIdle();
            g_lastPurge.store(now);
        }
    }
    return (m_mask.load() & bits) != 0;
}

void OEventLogBase::PurgeIdle()
{
    SourceMap& map = Sources();
    const std::lock_guard lock(map.lock);
    const uint32_t now = LowTick();
    // A count of 1 means that the map alone holds the source. It cannot be handed out again
    // meanwhile, because GetInstance needs the same lock. With a last reading at 10000, an unheld
    // source stays at tick 130000 and goes at 130001, when its age first exceeds 120000.
    std::erase_if(map.sources, [now](const auto& entry) {
        const auto& source = entry.second;
        return !source ||
               (source.use_count() == 1 && now - source->m_lastMaskRead.load() > IdleLifetime);
    });
}

void OEventLogBase::Log(const OString& text, uint32_t levelMask)
{
    const LastErrorPreserver keep;
    const EventKind& kind = EventKindOf(levelMask);
    // Errors and warnings reach the debugger whatever the mask says; information needs the
    // InfoToDebugger bit.
    if (kind.type != EVENTLOG_INFORMATION_TYPE || IsEnabled(EventLogLevel::InfoToDebugger))
        Environment().outlet->Debug(GetTickPrefix() + text + "\n");
    ReportEvent(kind.type, text, levelMask);
}

bool OEventLogBase::ReportEvent(WORD type, const OString& text, uint32_t levelMask)
{
    // Also guards the event handle, the file path and the folder flag, which are filled on first
    // use without a lock of their own.
    const std::lock_guard lock(m_lock);
    const EventLogRawRecord record = MakeRawRecord(levelMask);
    // A failed open skips the report but not the text file below; the result speaks for the event
    // log alone.
    const bool reported = OpenEventSource() &&
                          Environment().outlet->Report(m_eventSource.get(), type, EventIdOf(type),
                                                       ReportedText(text), &record, sizeof record);
    if (IsEnabled(EventLogLevel::ToTextFile))
        WriteEventToFile(text, record);
    return reported;
}

// Registers first, and again at every event while the source cannot be opened.
bool OEventLogBase::OpenEventSource()
{
    if (!m_eventSource)
    {
        RegisterSource();
        // Tried even when registration failed, for example for want of rights to write the key,
        // since the source may still be opened without it.
        m_eventSource.reset(::RegisterEventSourceW(nullptr, m_sourceName));
    }
    return static_cast<bool>(m_eventSource);
}

bool OEventLogBase::RegisterSource() const
{
    const EventLogEnvironment& environment = Environment();
    const std::wstring name = m_sourceName.GetWideText();
    const std::wstring root = environment.registrationKey;
    UniqueRegKey key;
    DWORD disposition = 0;
    if (::RegCreateKeyExW(environment.registrationHive, (root + L"Application\\" + name).c_str(), 0,
                          nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr,
                          key.put(), &disposition) != ERROR_SUCCESS)
        return false;
    // An existing key is left as it is, so values edited there survive; only a key made by this
    // call is filled in.
    if (disposition == REG_CREATED_NEW_KEY)
    {
        const std::wstring messageFile = MessageFilePath();
        SetString(key.get(), L"EventMessageFile", messageFile);
        // The sum of the error (1), warning (2) and information (4) types, the three that
        // EventKindOf can choose.
        SetDword(key.get(), L"TypesSupported", 7);
        SetString(key.get(), L"CategoryMessageFile", messageFile);
        SetDword(key.get(), L"CategoryCount", 2);
        // A source registered under System would shadow the Application one.
        ::RegDeleteKeyW(environment.registrationHive, (root + L"System\\" + name).c_str());
    }
    return true;
}

void OEventLogBase::WriteEventToFile(const OString& text, const EventLogRawRecord& record)
{
    if (!m_logFolderCreated)
    {
        ::CreateDirectoryW(LogFolder, nullptr);
        // Set whatever the outcome, so each source object tries only once; the folder usually
        // exists already.
        m_logFolderCreated = true;
    }
    if (m_textFilePath.IsEmpty())
    {
        OString fileName = m_sourceName;
        // A source named "A B" writes to "C:\Log Files\A_B.txt". The path is built once and kept.
        fileName.Replace(" ", "_");
        m_textFilePath = OString(LogFolder) + "\\" + fileName + ".txt";
    }
    // Keeps apart the lines of every process that writes this source's file; a wait that
    // times out lets the line be appended all the same.
    OMutex fileMutex(FileMutexPrefix + m_sourceName, FileMutexTimeout);
    const OSyncLock fileLock(&fileMutex);
    // The time is taken after the wait for the file mutex, so it can be later than the tick in the
    // event's raw record.
    OString line = GetTimeText();
    line += ", " + m_sourceName + ", " + GetLevelName(static_cast<uint32_t>(record.levelMask)) +
            ", Thread:0x" + OString::HexFromUInt32(static_cast<uint32_t>(record.threadId)) + ", " +
            text + "\n";
    AppendToFile(m_textFilePath, line);
}

OString OEventLogBase::GetLevelName(uint32_t levelMask)
{
    // Needs an exact match, unlike EventKindOf: a combination of levels that has no entry of its
    // own is reported under its gravest type but named "Unknown" in the file.
    for (const LevelName& level : LevelNames)
    {
        if (level.mask == levelMask)
            return level.name;
    }
    return "Unknown";
}

// Reads as seconds and milliseconds: tick 1234567 gives "0001234.567: ".
OString OEventLogBase::GetTickPrefix()
{
    OString digits = OStringFromUInt(LowTick());
    // The largest 32-bit tick, 4294967295, has ten digits, so padding to ten makes the split after
    // seven fall before the milliseconds: "4294967.295: ".
    digits.PadLeftZeros(10);
    return digits.Left(7) + "." + digits.Mid(7) + ": ";
}

OString OEventLogBase::GetTimeText()
{
    return FormatSystemTime(Clock::LocalTime(), "%m/%d/%Y %H:%M:%S");
}
