// The port's records of its recent print jobs: the spooler's names for each job, its state, the
// errors and warnings the printer reported while it ran and the pages sent and confirmed. The
// "/job" request reads them as XML; the spooler's threads, the status monitor and request threads
// share them, so every record sits behind the table's one lock.
#pragma once

#include "core/containers/OTypedArray.h"
#include "core/strings/OString.h"
#include "core/sync/OCriticalSection.h"

#include <windows.h>

#include <cstdint>
#include <utility>

enum class JobState : uint32_t
{
    Unknown = 0, // the spooler's status bits matched none of the states below
    Spooled = 1,
    Paused = 2,
    Printing = 3,
    UserIntervention = 4,
    Completed = 5,
    Verified = 6,
    Failed = 7,
};

// The state's name in the job XML; values outside 1..7 are "unknown".
OString GetJobStateName(uint32_t state);

// The state that the spooler's JOB_INFO_1 status bits give; the first matching group wins.
JobState JobStateFromSpoolerStatus(DWORD status) noexcept;

struct StatusRecord_Job
{
    StatusRecord_Job();

    // Fills the record from the spooler's job; false, the record unchanged, when the printer
    // cannot be opened or the spooler does not know the job.
    bool InitFromSpooler(DWORD jobId, const OString& printerName);

    uint32_t jobId = 0;
    OString documentName;
    OString userName;
    OString machineName;
    uint32_t state = static_cast<uint32_t>(JobState::Spooled);
    uint32_t warningCount = 0;
    uint32_t errorCount = 0;
    uint32_t pagesSent = 0;
    uint32_t pagesVerified = 0;
    uint64_t timeStamp = 0; // tick of creation and of the port's last state change
};

class JobStatusTable
{
public:
    // A record found in the table, handed over with the table's lock, which the holder keeps
    // until it lets go of this object.
    class LockedRecord
    {
    public:
        LockedRecord() noexcept = default;
        LockedRecord(LockedRecord&& other) noexcept
            : m_lock(std::exchange(other.m_lock, nullptr))
            , m_record(std::exchange(other.m_record, nullptr))
        {
        }
        LockedRecord& operator=(LockedRecord&&) = delete;
        ~LockedRecord()
        {
            if (m_lock != nullptr)
                m_lock->Unlock();
        }

        explicit operator bool() const noexcept { return m_record != nullptr; }
        StatusRecord_Job* operator->() const noexcept { return m_record; }
        StatusRecord_Job& operator*() const noexcept { return *m_record; }

    private:
        friend class JobStatusTable;
        LockedRecord(OCriticalSection& lock, StatusRecord_Job* record) noexcept
            : m_lock(&lock)
            , m_record(record)
        {
        }

        OCriticalSection* m_lock = nullptr;
        StatusRecord_Job* m_record = nullptr;
    };

    static constexpr int BucketCount = 16;
    static constexpr uint64_t PurgeIntervalMs = 15000;
    static constexpr uint64_t RecordLifetimeMs = 600000;

    JobStatusTable();
    ~JobStatusTable();
    JobStatusTable(const JobStatusTable&) = delete;
    JobStatusTable& operator=(const JobStatusTable&) = delete;

    // Forgets old records, then, when a record is given, takes ownership of it and appends it to
    // its job's bucket.
    void PurgeExpired(uint32_t jobId, StatusRecord_Job* record);

    // Deletes every record of the job; a new job with a reused id starts afresh.
    void Remove(uint32_t jobId);

    // The job's first record with the lock held, or an empty object (and no lock) when the
    // table does not know the job.
    LockedRecord FindAndLock(uint32_t jobId);

    void AddPagesVerified(uint32_t jobId, uint32_t count);

    // The job's XML, UTF-8 as its declaration says. A job that the table does not know is
    // described from the spooler; one that neither knows gives the declaration alone.
    OString GetJobStatusXml(uint32_t jobId, const OString& printerName, bool status, bool identity,
                            bool pages, bool events);

    static void WriteJobXml(OString& text, const StatusRecord_Job& record, bool status,
                            bool identity);
    static void WriteJobStatusXml(OString& text, const StatusRecord_Job& record);

private:
    OPointerArray<StatusRecord_Job*>& BucketOf(uint32_t jobId) noexcept
    {
        return m_buckets[jobId & (BucketCount - 1)];
    }
    void DeleteExpiredRecords(uint64_t now);
    void AppendJobXml(OString& text, uint32_t jobId, const OString& printerName, bool status,
                      bool identity);

    OCriticalSection m_lock; // guards everything below
    uint64_t m_lastPurge = 0;
    OPointerArray<StatusRecord_Job*> m_buckets[BucketCount]; // the table owns the records
};
