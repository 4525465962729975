#include "status/joblog/JobLogger.h"

#include "core/base/Clock.h"
#include "core/registry/PrinterRegistry.h"
#include "core/spooler/Printer.h"
#include "core/strings/OStringArray.h"
#include "core/sync/OSynchronizer.h"
#include "status/joblog/Log.h"
#include "status/joblog/LogData.h"
#include "status/joblog/LogFormatter.h"

#include <array>
#include <utility>

struct JobLogger::Entry
{
    std::unique_ptr<Log> log;
    std::unique_ptr<LogData> record;
    std::unique_ptr<LogFormatter> formatter; // null when the log's format has none
};

namespace
{

constexpr const char* UnknownText = "Unknown";
// The spooler reads the job for us alone; READ_CONTROL lets a user without administration
// rights on the printer still see its jobs.
constexpr DWORD JobReadAccess = PRINTER_ACCESS_USE | READ_CONTROL;

// The groups of job events that a log's EventsFilter selects, by bit. An id in none of them is
// always written.
struct EventGroup
{
    int32_t first;
    int32_t last;
    uint32_t bit;
};
constexpr std::array<EventGroup, 8> EventGroups = {{
    {1, 2, 0x01},
    {100, 100, 0x10},
    {101, 101, 0x20},
    {102, 102, 0x40},
    {103, 103, 0x80},
    {200, 200, 0x01},
    {301, 304, 0x02},
    {901, 908, 0x04},
}};

bool PassesFilter(int32_t id, uint32_t eventsFilter)
{
    for (const auto& group : EventGroups)
    {
        if (id >= group.first && id <= group.last)
            return (eventsFilter & group.bit) != 0;
    }
    return true;
}

// The class of an event by its id: below 300 information, below 900 warning, else error.
struct EventClass
{
    int32_t firstId;
    uint32_t category;
    const char* type;
};
constexpr std::array<EventClass, 3> EventClasses = {{
    {900, 900, "Error"},
    {300, 300, "Warning"},
    {INT32_MIN, 0, "Information"},
}};

const EventClass& ClassOf(int32_t id)
{
    for (const auto& eventClass : EventClasses)
    {
        if (id >= eventClass.firstId)
            return eventClass;
    }
    return EventClasses.back();
}

SYSTEMTIME UtcToLocal(const SYSTEMTIME& utc)
{
    FILETIME fileTime{};
    FILETIME localFileTime{};
    SYSTEMTIME local = utc;
    if (::SystemTimeToFileTime(&utc, &fileTime) &&
        ::FileTimeToLocalFileTime(&fileTime, &localFileTime))
        ::FileTimeToSystemTime(&localFileTime, &local);
    return local;
}

// Whether the log takes records of this kind at all.
bool TakesRecords(const Log& log, LogType type)
{
    return log.IsEnabled() && log.GetLogType() == static_cast<uint32_t>(type);
}

std::unique_ptr<LogFormatter> MakeFormatter(const Log& log)
{
    std::unique_ptr<LogFormatterFile> file;
    switch (static_cast<LogFormat>(log.GetFormat()))
    {
    case LogFormat::Csv:
        file = std::make_unique<LogFormatterCSV>(log.GetIncludeHeaderRecord());
        break;
    case LogFormat::Linear:
    case LogFormat::LinearAlias:
        file = std::make_unique<LogFormatterLinear>(static_cast<int32_t>(log.GetDataOffset()),
                                                    log.GetPadName(), log.GetDisplayEmptyFields());
        break;
    case LogFormat::SystemEvent:
        return std::make_unique<LogFormatterSystemEvent>();
    default:
        return nullptr;
    }
    // The file is fixed at job start: a date or a number in its name does not move mid-job.
    file->SetPath(log.GetFilePath());
    return file;
}

} // namespace

JobLogger::JobLogger()
    : m_startTime(Clock::LocalTime())
    , m_endTime(m_startTime)
    , m_submittedTime(m_startTime)
    , m_time(m_startTime)
{
}

JobLogger::~JobLogger() = default;

void JobLogger::BeginJob(const OString& printerName, const OString& portName, uint32_t jobId,
                         const OString& recordFileName)
{
    OScopedLock lock(m_lock);
    m_jobBytes = 0;
    m_pageBytes = 0;
    m_printerName = printerName;
    m_port = portName;
    m_recordFileName = recordFileName;
    m_startTime = Clock::LocalTime();
    m_pageIndex = 0;
    m_pageCount = 0;
    m_warnings = 0;
    m_errors = 0;
    ReadSpoolerJob(jobId);
    ReloadLogs();
}

void JobLogger::ReadSpoolerJob(uint32_t jobId)
{
    const Printer printer = Printer::Open(m_printerName, JobReadAccess);
    const auto job = printer ? printer.GetJob<JOB_INFO_2W>(jobId) : SpoolerRecord<JOB_INFO_2W>();
    if (!job)
    {
        // A job the spooler no longer knows still gets its records.
        SetJobName(UnknownText);
        m_userName = UnknownText;
        m_clientName = UnknownText;
        m_modelName = UnknownText;
        m_submittedTime = m_startTime;
        return;
    }
    SetJobName(SpoolerText(job->pDocument));
    m_userName = SpoolerText(job->pUserName);
    m_clientName = SpoolerText(job->pMachineName);
    m_modelName = SpoolerText(job->pDriverName);
    m_submittedTime = UtcToLocal(job->Submitted); // the spooler stamps jobs in UTC
}

void JobLogger::SetJobName(const OString& documentName)
{
    const int dot = documentName.ReverseFindChar('.');
    m_jobName = dot >= 0 ? documentName.Left(dot) : documentName;
}

void JobLogger::ReloadLogs()
{
    m_logs.clear();
    LoadLogs();
}

void JobLogger::LoadLogs()
{
    PrinterRegistry registry(m_printerName);
    OStringArray names;
    registry.EnumKeys("Settings:Logging", names);
    for (const OString& name : names)
    {
        Entry entry;
        entry.log = std::make_unique<Log>(m_printerName, name);
        entry.log->SetDocumentName(m_jobName);
        entry.record = std::make_unique<LogData>();
        entry.formatter = MakeFormatter(*entry.log);
        m_logs.push_back(std::move(entry));
    }
}

void JobLogger::SetPrinterName(const OString& printerName)
{
    OScopedLock lock(m_lock);
    m_printerName = printerName;
}

void JobLogger::LogEvent(int32_t id, const OString& description)
{
    OScopedLock lock(m_lock);
    m_time = Clock::LocalTime();
    m_eventId = static_cast<uint32_t>(id);
    const EventClass& eventClass = ClassOf(id);
    m_category = eventClass.category;
    m_type = eventClass.type;
    m_description = description;
    // 300 and 900 name the classes themselves and count as neither.
    if (id > 300 && id < 900)
        ++m_warnings;
    else if (id > 900)
        ++m_errors;

    for (size_t i = 0; i < m_logs.size(); ++i)
    {
        const Log& log = *m_logs[i].log;
        if (TakesRecords(log, LogType::Event) && PassesFilter(id, log.GetEventsFilter()))
            WriteRecord(i);
    }
}

void JobLogger::WriteJobRecords(const OString& finalStateName)
{
    OScopedLock lock(m_lock);
    m_status = finalStateName;
    m_endTime = Clock::LocalTime();
    if (m_jobBytes == 0)
        return;
    WriteRecordsOfType(LogType::Job);
}

void JobLogger::WritePageRecords(int32_t pages)
{
    OScopedLock lock(m_lock);
    if (m_rfidLogging || m_pageBytes == 0 || pages <= 0)
        return;
    // The quantity comes from the print data; without a page log to write, a huge one must not
    // keep the spooler thread counting.
    if (!HasLogOfType(LogType::Page))
    {
        m_pageIndex += static_cast<uint32_t>(pages);
        m_pageBytes = 0;
        return;
    }
    // Of several pages closed at once only the first record carries the bytes.
    for (int32_t page = 0; page < pages; ++page)
    {
        ++m_pageIndex;
        WriteRecordsOfType(LogType::Page);
        m_pageBytes = 0;
    }
}

void JobLogger::SetPageValue(const OString& key, const OString& value, bool write)
{
    OScopedLock lock(m_lock);
    for (size_t i = 0; i < m_logs.size(); ++i)
    {
        const Log& log = *m_logs[i].log;
        if (!TakesRecords(log, LogType::Page))
            continue;
        const logField* field = log.FindField(key);
        if (field == nullptr)
            continue;
        m_logs[i].record->SetField(*field, value);
        // "set" fills the first page log alone; "write" counts a page in each.
        if (!write)
            return;
        ++m_pageIndex;
        WriteRecord(i);
    }
}

bool JobLogger::HasLogOfType(LogType type) const
{
    for (const Entry& entry : m_logs)
    {
        if (TakesRecords(*entry.log, type))
            return true;
    }
    return false;
}

void JobLogger::WriteRecordsOfType(LogType type)
{
    for (size_t i = 0; i < m_logs.size(); ++i)
    {
        if (TakesRecords(*m_logs[i].log, type))
            WriteRecord(i);
    }
}

void JobLogger::WriteRecord(size_t index)
{
    FillRecord(index);
    Entry& entry = m_logs[index];
    if (entry.formatter)
        entry.formatter->Format(*entry.log, *entry.record);
}

void JobLogger::FillRecord(size_t index)
{
    using Source = LogValue (*)(const JobLogger&, LogType);
    struct KeySource
    {
        const char* key;
        Source value;
    };
    // "Size" and "PageIndex" depend on the kind of log that shows them.
    static constexpr std::array<KeySource, 21> KeySources = {{
        {"StartTime", [](const JobLogger& l, LogType) -> LogValue { return l.m_startTime; }},
        {"EndTime", [](const JobLogger& l, LogType) -> LogValue { return l.m_endTime; }},
        {"SubmittedTime",
         [](const JobLogger& l, LogType) -> LogValue { return l.m_submittedTime; }},
        {"PrinterName", [](const JobLogger& l, LogType) -> LogValue { return l.m_printerName; }},
        {"ModelName", [](const JobLogger& l, LogType) -> LogValue { return l.m_modelName; }},
        {"Port", [](const JobLogger& l, LogType) -> LogValue { return l.m_port; }},
        {"JobName", [](const JobLogger& l, LogType) -> LogValue { return l.m_jobName; }},
        {"UserName", [](const JobLogger& l, LogType) -> LogValue { return l.m_userName; }},
        {"ClientName", [](const JobLogger& l, LogType) -> LogValue { return l.m_clientName; }},
        {"Size",
         [](const JobLogger& l, LogType type) -> LogValue {
             return type == LogType::Job ? l.m_jobBytes : l.m_pageBytes;
         }},
        {"RecordFileName",
         [](const JobLogger& l, LogType) -> LogValue { return l.m_recordFileName; }},
        {"Type", [](const JobLogger& l, LogType) -> LogValue { return l.m_type; }},
        {"EventID", [](const JobLogger& l, LogType) -> LogValue { return l.m_eventId; }},
        {"Category", [](const JobLogger& l, LogType) -> LogValue { return l.m_category; }},
        {"Time", [](const JobLogger& l, LogType) -> LogValue { return l.m_time; }},
        {"Description", [](const JobLogger& l, LogType) -> LogValue { return l.m_description; }},
        {"PageIndex",
         [](const JobLogger& l, LogType type) -> LogValue {
             if (type == LogType::Page)
                 return l.m_pageIndex;
             return type == LogType::Event ? l.m_pageCount : 0U;
         }},
        {"PageCount", [](const JobLogger& l, LogType) -> LogValue { return l.m_pageCount; }},
        {"Warnings", [](const JobLogger& l, LogType) -> LogValue { return l.m_warnings; }},
        {"Errors", [](const JobLogger& l, LogType) -> LogValue { return l.m_errors; }},
        {"Status", [](const JobLogger& l, LogType) -> LogValue { return l.m_status; }},
    }};

    const Entry& entry = m_logs[index];
    const auto type = static_cast<LogType>(entry.log->GetLogType());
    for (const auto& source : KeySources)
    {
        if (const logField* field = entry.log->FindField(source.key))
            entry.record->SetField(*field, source.value(*this, type));
    }
}

void JobLogger::AddOutputBytes(uint32_t bytes)
{
    OScopedLock lock(m_lock);
    m_jobBytes += bytes;
    m_pageBytes += bytes;
}

void JobLogger::AddPages(int32_t quantity)
{
    OScopedLock lock(m_lock);
    m_pageCount += static_cast<uint32_t>(quantity);
}

void JobLogger::SetRfidLogging(bool on)
{
    OScopedLock lock(m_lock);
    m_rfidLogging = on;
    // The bytes of the RFID stretch belong to no page.
    if (!on)
        m_pageBytes = 0;
}

void JobLogger::SetPageInProgress(bool inProgress)
{
    OScopedLock lock(m_lock);
    m_pageInProgress = inProgress;
}

bool JobLogger::IsRfidLogging() const
{
    OScopedLock lock(m_lock);
    return m_rfidLogging;
}

bool JobLogger::IsPageInProgress() const
{
    OScopedLock lock(m_lock);
    return m_pageInProgress;
}

uint32_t JobLogger::GetPageCount() const
{
    OScopedLock lock(m_lock);
    return m_pageCount;
}

uint32_t JobLogger::GetPageIndex() const
{
    OScopedLock lock(m_lock);
    return m_pageIndex;
}

uint32_t JobLogger::GetJobBytes() const
{
    OScopedLock lock(m_lock);
    return m_jobBytes;
}

uint32_t JobLogger::GetPageBytes() const
{
    OScopedLock lock(m_lock);
    return m_pageBytes;
}
