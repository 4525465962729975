#include "status/JobStatusTable.h"

#include "core/base/Clock.h"
#include "core/spooler/Printer.h"
#include "core/sync/OSynchronizer.h"

#include <winspool.h>

#include <array>
#include <string_view>

namespace
{

constexpr std::array<const char*, 8> JobStateNames = {
    "unknown",           "spooled",   "paused",   "printing",
    "user intervention", "completed", "verified", "failed",
};

struct SpoolerStatusGroup
{
    DWORD bits;
    JobState state;
};

// Checked in this order: a job both printing and in error has failed, one both printed and
// deleting has completed.
constexpr std::array<SpoolerStatusGroup, 6> SpoolerStatusGroups = {{
    {JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE, JobState::Completed},
    {JOB_STATUS_ERROR | JOB_STATUS_DELETING | JOB_STATUS_DELETED | JOB_STATUS_BLOCKED_DEVQ,
     JobState::Failed},
    {JOB_STATUS_PAUSED, JobState::Paused},
    {JOB_STATUS_PRINTING | JOB_STATUS_RESTART, JobState::Printing},
    {JOB_STATUS_SPOOLING, JobState::Spooled},
    {JOB_STATUS_OFFLINE | JOB_STATUS_PAPEROUT | JOB_STATUS_USER_INTERVENTION,
     JobState::UserIntervention},
}};

// The job's own record needs the rights the port monitor has on its printer.
constexpr DWORD JobRecordAccess = PRINTER_ALL_ACCESS;

constexpr const char* XmlDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

Printer OpenWithFullAccess(const OString& printerName)
{
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, JobRecordAccess};
    HANDLE handle = nullptr;
    if (!::OpenPrinterW(const_cast<wchar_t*>(printerName.GetWideText()), &handle, &defaults))
        return Printer::Adopt(nullptr);
    return Printer::Adopt(handle);
}

// Document, user and machine names come from whoever printed; within a quoted attribute they
// must not end the value or open markup.
OString EscapedAttribute(const OString& value)
{
    OString text;
    for (const wchar_t* c = value.GetWideText(); *c != L'\0'; ++c)
    {
        switch (*c)
        {
        case L'&':
            text += "&amp;";
            break;
        case L'<':
            text += "&lt;";
            break;
        case L'>':
            text += "&gt;";
            break;
        case L'"':
            text += "&quot;";
            break;
        case L'\'':
            text += "&apos;";
            break;
        default:
            text += *c;
            break;
        }
    }
    return text;
}

void AppendAttributeLine(OString& text, const char* name, const OString& value)
{
    text += "   ";
    text += name;
    text += "=\"";
    text += value;
    text += "\"\r\n";
}

void AppendNumberLine(OString& text, const char* name, uint32_t value)
{
    // Written as signed decimal, as clients have always read these counters.
    AppendAttributeLine(text, name, OStringFromInt(static_cast<int>(value)));
}

} // namespace

OString GetJobStateName(uint32_t state)
{
    return state < JobStateNames.size() ? OString(JobStateNames[state]) : OString("unknown");
}

JobState JobStateFromSpoolerStatus(DWORD status) noexcept
{
    for (const auto& group : SpoolerStatusGroups)
    {
        if ((status & group.bits) != 0)
            return group.state;
    }
    return JobState::Unknown;
}

StatusRecord_Job::StatusRecord_Job()
    : timeStamp(Clock::Ticks())
{
}

bool StatusRecord_Job::InitFromSpooler(DWORD id, const OString& printerName)
{
    const Printer printer = OpenWithFullAccess(printerName);
    if (!printer)
        return false;
    const auto job = printer.GetJob<JOB_INFO_1W>(id);
    if (!job)
        return false;
    jobId = job->JobId;
    documentName = SpoolerText(job->pDocument);
    userName = SpoolerText(job->pUserName);
    machineName = SpoolerText(job->pMachineName);
    state = static_cast<uint32_t>(JobStateFromSpoolerStatus(job->Status));
    timeStamp = Clock::Ticks();
    return true;
}

JobStatusTable::JobStatusTable() = default;

JobStatusTable::~JobStatusTable()
{
    for (auto& bucket : m_buckets)
    {
        for (StatusRecord_Job* record : bucket)
            delete record;
    }
}

void JobStatusTable::PurgeExpired(uint32_t jobId, StatusRecord_Job* record)
{
    DeleteExpiredRecords(Clock::Ticks());
    if (record == nullptr)
        return;
    OScopedLock lock(m_lock);
    if (BucketOf(jobId).Add(record) < 0)
        delete record; // a full heap: the job goes unrecorded rather than leaking
}

void JobStatusTable::DeleteExpiredRecords(uint64_t now)
{
    OScopedLock lock(m_lock);
    if (now <= m_lastPurge + PurgeIntervalMs)
        return;
    m_lastPurge = now;
    for (auto& bucket : m_buckets)
    {
        for (int i = bucket.GetCount() - 1; i >= 0; --i)
        {
            if (now > bucket[i]->timeStamp + RecordLifetimeMs)
            {
                delete bucket[i];
                bucket.RemoveAt(i);
            }
        }
    }
}

void JobStatusTable::Remove(uint32_t jobId)
{
    OScopedLock lock(m_lock);
    auto& bucket = BucketOf(jobId);
    for (int i = bucket.GetCount() - 1; i >= 0; --i)
    {
        if (bucket[i]->jobId == jobId)
        {
            delete bucket[i];
            bucket.RemoveAt(i);
        }
    }
}

JobStatusTable::LockedRecord JobStatusTable::FindAndLock(uint32_t jobId)
{
    m_lock.Lock();
    for (StatusRecord_Job* record : BucketOf(jobId))
    {
        if (record->jobId == jobId)
            return LockedRecord(m_lock, record);
    }
    m_lock.Unlock();
    return {};
}

void JobStatusTable::AddPagesVerified(uint32_t jobId, uint32_t count)
{
    if (const auto record = FindAndLock(jobId))
        record->pagesVerified += count;
}

OString JobStatusTable::GetJobStatusXml(uint32_t jobId, const OString& printerName, bool status,
                                        bool identity, bool pages, bool events)
{
    OString text;
    if (!status && !identity && !pages && !events)
        return text;
    text += XmlDeclaration;
    // Pages and events are accepted but have nothing to say yet.
    if (status || identity)
        AppendJobXml(text, jobId, printerName, status, identity);
    // The names arrive from the spooler in UTF-16; the narrow form that callers send on must
    // be the UTF-8 that the declaration promises, not the ANSI code page.
    text.SetCodePage(CodePage::Utf8);
    return text;
}

void JobStatusTable::AppendJobXml(OString& text, uint32_t jobId, const OString& printerName,
                                  bool status, bool identity)
{
    if (const auto record = FindAndLock(jobId))
    {
        WriteJobXml(text, *record, status, identity);
        return;
    }
    StatusRecord_Job fromSpooler;
    if (fromSpooler.InitFromSpooler(jobId, printerName))
        WriteJobXml(text, fromSpooler, status, identity);
}

void JobStatusTable::WriteJobXml(OString& text, const StatusRecord_Job& record, bool status,
                                 bool identity)
{
    text += "<job id=\"";
    text += OStringFromInt(static_cast<int>(record.jobId));
    text += "\">\r\n";
    if (status)
        WriteJobStatusXml(text, record);
    if (identity)
    {
        text += "<jobIdentity\r\n";
        AppendAttributeLine(text, "name", EscapedAttribute(record.documentName));
        AppendAttributeLine(text, "userName", EscapedAttribute(record.userName));
        AppendAttributeLine(text, "machineName", EscapedAttribute(record.machineName));
        text += "/>\r\n";
    }
    text += "</job>\r\n";
}

void JobStatusTable::WriteJobStatusXml(OString& text, const StatusRecord_Job& record)
{
    text += "<jobStatus\r\n";
    AppendAttributeLine(text, "status", GetJobStateName(record.state));
    AppendNumberLine(text, "errorCount", record.errorCount);
    AppendNumberLine(text, "warningCount", record.warningCount);
    AppendNumberLine(text, "pagesSent", record.pagesSent);
    AppendNumberLine(text, "pagesVerified", record.pagesVerified);
    text += "/>\r\n";
}
