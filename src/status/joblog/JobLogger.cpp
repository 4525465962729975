#include "status/joblog/JobLogger.h"

#include "core/base/Clock.h"
#include "core/sync/OSynchronizer.h"

struct JobLogger::Entry
{
};

JobLogger::JobLogger()
    : m_startTime(Clock::LocalTime())
    , m_endTime(m_startTime)
    , m_submittedTime(m_startTime)
    , m_time(m_startTime)
{
}

JobLogger::~JobLogger() = default;

void JobLogger::BeginJob(const OString& printerName, const OString& portName, uint32_t /*jobId*/,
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
}

void JobLogger::SetPrinterName(const OString& printerName)
{
    OScopedLock lock(m_lock);
    m_printerName = printerName;
}

void JobLogger::LogEvent(int32_t /*id*/, const OString& /*description*/) {}

void JobLogger::WriteJobRecords(const OString& finalStateName)
{
    OScopedLock lock(m_lock);
    m_status = finalStateName;
    m_endTime = Clock::LocalTime();
}

void JobLogger::WritePageRecords(int32_t /*pages*/) {}

void JobLogger::SetPageValue(const OString& /*key*/, const OString& /*value*/, bool /*write*/) {}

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
