// What the port knows about the job in flight, beyond its id: the marks that the "end" element
// leaves, whether data of the document reached the printer, whether the job is counted as
// active in the status monitor, and how many leading bytes of the next write were handled
// already. The element handlers, the write path and the job calls share them, so each is
// atomic; the job and document starts clear their own sets.
#pragma once

#include <atomic>
#include <cstdint>

class JobMarks
{
public:
    // What a new job starts without.
    void ClearForJob() noexcept
    {
        m_endOfJob = false;
        m_jobDataComplete = false;
        m_writeSkipCount = 0;
    }
    // What a new spooler document starts without. The status poll's own documents leave them
    // alone, since they may open while a job's document is in flight.
    void ClearForDocument() noexcept
    {
        m_dataWritten = false;
        m_outputSuppressed = false;
    }

    // The "end" element: later data of the job are neither parsed nor sent.
    void SetEndOfJob() noexcept { m_endOfJob = true; }
    void ClearEndOfJob() noexcept { m_endOfJob = false; }
    bool IsEndOfJob() const noexcept { return m_endOfJob; }

    // The "end" element too: the job's data arrived complete, read when the job ends.
    void SetJobDataComplete() noexcept { m_jobDataComplete = true; }
    void ClearJobDataComplete() noexcept { m_jobDataComplete = false; }
    bool IsJobDataComplete() const noexcept { return m_jobDataComplete; }

    // Set at a monitored job's start, cleared by its first write.
    void SetFirstWrite(bool value) noexcept { m_firstWrite = value; }
    bool IsFirstWrite() const noexcept { return m_firstWrite; }

    // The job was counted as active in the status monitor and must be uncounted at its end.
    void SetJobCounted(bool value) noexcept { m_jobCounted = value; }
    bool IsJobCounted() const noexcept { return m_jobCounted; }

    void SetDataWritten() noexcept { m_dataWritten = true; }
    bool IsDataWritten() const noexcept { return m_dataWritten; }

    // A failed smart-card request: nothing more of the document is sent.
    void SetOutputSuppressed() noexcept { m_outputSuppressed = true; }
    bool IsOutputSuppressed() const noexcept { return m_outputSuppressed; }

    uint32_t GetWriteSkipCount() const noexcept { return m_writeSkipCount; }
    void SetWriteSkipCount(uint32_t count) noexcept { m_writeSkipCount = count; }

private:
    std::atomic<bool> m_endOfJob{false};
    std::atomic<bool> m_jobDataComplete{false};
    std::atomic<bool> m_firstWrite{true};
    std::atomic<bool> m_jobCounted{false};
    std::atomic<bool> m_dataWritten{false};
    std::atomic<bool> m_outputSuppressed{false};
    std::atomic<uint32_t> m_writeSkipCount{0};
};
