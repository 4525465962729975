// A port's question whether its current spooler job is being deleted. The write path and the
// TCP/IP send loop ask before and while they send, often many times a second; the spooler is
// asked at most once per tick value, and a job once seen cancelled stays cancelled.
#pragma once

#include "core/strings/OString.h"

#include <windows.h>

#include <cstdint>

// What the check needs of its port.
class SpoolerJobSource
{
public:
    virtual DWORD GetJobId() const noexcept = 0;
    virtual OString GetPrinterName() const = 0;

protected:
    SpoolerJobSource() = default;
    SpoolerJobSource(const SpoolerJobSource&) = default;
    SpoolerJobSource& operator=(const SpoolerJobSource&) = default;
    ~SpoolerJobSource() = default;
};

class JobCancelCheck
{
public:
    explicit JobCancelCheck(const SpoolerJobSource& owner) noexcept
        : m_owner(owner)
    {
    }
    JobCancelCheck(const JobCancelCheck&) = delete;
    JobCancelCheck& operator=(const JobCancelCheck&) = delete;

    // Throttled: within one tick value the same job gets the answer it had.
    bool IsCancelled();
    // Asks the spooler now: JOB_STATUS_DELETING or JOB_STATUS_DELETED. Job id 0, a printer or
    // a job that cannot be read count as not cancelled.
    bool QueryJobStatus() const;

private:
    const SpoolerJobSource& m_owner;
    // Only the spooler's writing thread asks (the TCP/IP send loop runs inside its write).
    uint64_t m_lastQueryTick = 0;
    DWORD m_jobId = 0;
    bool m_cancelled = false;
};
