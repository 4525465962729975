#include "portmon/JobCancelCheck.h"

#include "core/base/Clock.h"
#include "core/spooler/Printer.h"

bool JobCancelCheck::IsCancelled()
{
    const uint64_t now = Clock::Ticks();
    const DWORD jobId = m_owner.GetJobId();
    // The tick counter moves in steps of several milliseconds: within one step the answer
    // stands, so a send loop does not ask the spooler for every block.
    if (now <= m_lastQueryTick && jobId == m_jobId)
        return m_cancelled;
    if (jobId != m_jobId)
    {
        m_jobId = jobId;
        m_cancelled = false;
    }
    m_lastQueryTick = now;
    if (QueryJobStatus())
        m_cancelled = true;
    return m_cancelled;
}

bool JobCancelCheck::QueryJobStatus() const
{
    const DWORD jobId = m_owner.GetJobId();
    if (jobId == 0)
        return false;
    const auto job = Printer::Open(m_owner.GetPrinterName()).GetJob<JOB_INFO_1W>(jobId);
    return job && (job->Status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED)) != 0;
}
