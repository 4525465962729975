// The simplest forms of the port's print output, its protocol module and its job logger: the print
// document passes its text through unchanged, and the ports share one logger. Each goes when its
// full form arrives.
#include "portmon/PortContext.h"
#include "status/joblog/JobLogger.h"

bool PortContext::HandleOutput(ZARP_Document* /*document*/, void* /*context*/)
{
    return true;
}

BOOL PortContext::Write(const BYTE* /*data*/, DWORD /*size*/, DWORD* written)
{
    *written = 0;
    ::SetLastError(ERROR_IO_DEVICE);
    return FALSE;
}

bool PortContext::FlushPendingOutput()
{
    return true;
}

void PortContext::InitializeCustomPrinterInterface() {}

DWORD PortContext::GetDefaultTcpIpStatusPort()
{
    return 0;
}

OString PortContext::GetJobStatusXml(DWORD jobId, bool status, bool identity, bool pages,
                                     bool events)
{
    return m_jobTable.GetJobStatusXml(jobId, GetPrinterName(), status, identity, pages, events);
}

JobLogger& PortContext::GetJobLogger() noexcept
{
    // One logger for every port until each port holds its own.
    static JobLogger logger;
    return logger;
}
