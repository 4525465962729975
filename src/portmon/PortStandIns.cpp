// The simplest forms of the port's print output and its protocol module: the print document
// passes its text through unchanged. Each goes when its full form arrives.
#include "portmon/PortContext.h"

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
