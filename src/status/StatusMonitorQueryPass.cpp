#include "status/StatusMonitor.h"

#include "core/sync/OSynchronizer.h"

bool StatusMonitor::StartQueryPass()
{
    OScopedLock lock(m_queryLock);
    if (m_queryPassRunning || m_responsesStored != 0)
        return false;
    m_queryPassRunning = true;
    m_currentQuery = -1;
    m_bytesReceived = 0;
    m_bytesSent = 0;
    return true;
}

bool StatusMonitor::IsQueryPassRunning() const
{
    OScopedLock lock(m_queryLock);
    return m_queryPassRunning;
}

void StatusMonitor::AdvanceQuery()
{
    OScopedLock lock(m_queryLock);
    ++m_currentQuery;
    const int32_t count = static_cast<int32_t>(m_queryProperties.size());
    const int32_t state = m_queryState;
    if (state == QueryState::Failed || state == QueryState::Cancelled || m_currentQuery >= count)
    {
        m_queryPassRunning = false;
        m_currentQuery = count - 1;
        return;
    }
    m_queryStateText = "Querying";
    m_queryState = QueryState::Running;
}

void StatusMonitor::ClearQueryProperties()
{
    OScopedLock lock(m_queryLock);
    m_queryProperties.clear();
    m_queryPassRunning = false;
    m_currentQuery = 0;
    m_responsesStored = 0;
    m_bytesReceived = 0;
    m_bytesSent = 0;
}
