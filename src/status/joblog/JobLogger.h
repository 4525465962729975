// The facts of a port's current print job, written as records into the job logs that the
// printer's settings define under "Settings:Logging": once at job end, once per page, or once per
// job event, as each log's type says. The spooler thread, the write path, the status monitor and
// the web-server threads all reach the logger, so every operation takes its one lock; a reload of
// the definitions therefore never runs while another thread writes a record.
#pragma once

#include "core/strings/OString.h"
#include "core/sync/OCriticalSection.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

class Log;
class LogData;
class LogFormatter;
enum class LogType : uint32_t;

// Ids of the job events that the port and its elements log.
enum class JobEventId : int32_t
{
    JobStart = 100,
    JobEnd = 101,
    PageStart = 102,
    PageEnd = 103,
    StatusReady = 200,
    StatusWarning = 301,
    StatusOffline = 303,
    StatusError = 901,
};

class JobLogger
{
public:
    JobLogger();
    ~JobLogger();
    JobLogger(const JobLogger&) = delete;
    JobLogger& operator=(const JobLogger&) = delete;

    // Job start: clears the counters, reads the job's names from the spooler ("Unknown" when it
    // cannot be read) and loads the log definitions afresh. recordFileName is the capture file
    // of the job's print data, empty when recording is off.
    void BeginJob(const OString& printerName, const OString& portName, uint32_t jobId,
                  const OString& recordFileName);

    // The port's printer was renamed; the logs follow at the next job start.
    void SetPrinterName(const OString& printerName);

    // Stamps the event and writes a record to every enabled event log whose filter selects it.
    void LogEvent(int32_t id, const OString& description);
    void LogEvent(JobEventId id, const OString& description)
    {
        LogEvent(static_cast<int32_t>(id), description);
    }

    // Job end: a record to every enabled job log, when the printer took at least one byte.
    void WriteJobRecords(const OString& finalStateName);

    // The pages that one "/page" element announced have been sent.
    void WritePageRecords(int32_t pages);

    // "/rfid_log": "set" (write false) stores the value in the first page log with that field;
    // "write" stores it in every such log and writes a page record of each.
    void SetPageValue(const OString& key, const OString& value, bool write);

    void AddOutputBytes(uint32_t bytes);
    void AddPages(int32_t quantity);
    void SetRfidLogging(bool on);
    void SetPageInProgress(bool inProgress);

    bool IsRfidLogging() const;
    bool IsPageInProgress() const;
    uint32_t GetPageCount() const;
    uint32_t GetPageIndex() const;
    uint32_t GetJobBytes() const;
    uint32_t GetPageBytes() const;

private:
    struct Entry;

    void SetJobName(const OString& documentName);
    void ReadSpoolerJob(uint32_t jobId);
    void ReloadLogs();
    void LoadLogs();
    void FillRecord(size_t index);
    void WriteRecord(size_t index);
    bool HasLogOfType(LogType type) const;
    void WriteRecordsOfType(LogType type);

    mutable OCriticalSection m_lock;

    OString m_printerName;
    OString m_modelName;
    OString m_port;
    OString m_jobName;
    OString m_userName;
    OString m_clientName;
    OString m_recordFileName;
    OString m_type;
    OString m_description;
    OString m_status;
    uint32_t m_jobBytes = 0;
    uint32_t m_pageBytes = 0;
    uint32_t m_eventId = 200;
    uint32_t m_category = 0;
    uint32_t m_warnings = 0;
    uint32_t m_errors = 0;
    uint32_t m_pageCount = 0;
    uint32_t m_pageIndex = 0;
    SYSTEMTIME m_startTime{};
    SYSTEMTIME m_endTime{};
    SYSTEMTIME m_submittedTime{};
    SYSTEMTIME m_time{};
    bool m_rfidLogging = false;
    bool m_pageInProgress = false;

    // One entry per loaded definition, in load order: the log, its record and its formatter
    // (null when the log's format has none).
    std::vector<Entry> m_logs;
};
