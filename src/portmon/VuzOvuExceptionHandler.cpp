#include "portmon/VuzOvuExceptionHandler.h"

#include "core/log/OEventLog.h"
#include "core/sync/OCriticalSection.h"
#include "portmon/PortContext.h"

namespace
{

constexpr uint32_t NoJobReported = 0xFFFFFFFF;

// Process-wide: one report per job id, whichever port and thread faults.
OCriticalSection g_reportLock;
uint32_t g_lastReportedJobId = NoJobReported; // guarded by g_reportLock

} // namespace

void VuzOvuExceptionHandler::AttachPort(PortContext& context)
{
    SetEventLog(context.GetLog());
    m_statusCallback = &PortContext::ApplyStatusCodeCallback;
    m_context = &context;
}

void VuzOvuExceptionHandler::Handle(const OException& e)
{
    if (m_context == nullptr)
    {
        OExceptionHandler::Handle(e);
        return;
    }
    OScopedLock lock(g_reportLock);
    const uint32_t jobId = m_context->GetJobId();
    if (jobId == g_lastReportedJobId)
    {
        // Not reported again, but the caller still learns why the call failed: a FALSE with
        // whatever error came before (often none at all) would read as success.
        ::SetLastError(e.GetReportedCode());
        return;
    }
    OExceptionHandler::Handle(e);
    g_lastReportedJobId = jobId;
}

uint32_t VuzOvuExceptionHandler::GetLastReportedJobId()
{
    OScopedLock lock(g_reportLock);
    return g_lastReportedJobId;
}
