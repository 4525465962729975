#include "portmon/connection/Connection_Dummy.h"

bool Connection_Dummy::StartDoc(DWORD /*jobId*/, DWORD /*level*/, BYTE* /*docInfo*/)
{
    return true;
}

bool Connection_Dummy::EndDoc()
{
    return true;
}

bool Connection_Dummy::Write(const BYTE* /*buffer*/, DWORD /*size*/, DWORD* /*written*/)
{
    return false;
}

bool Connection_Dummy::Read(BYTE* /*buffer*/, DWORD /*size*/, DWORD* /*read*/)
{
    return false;
}

bool Connection_Dummy::SetTimeouts(const COMMTIMEOUTS& /*timeouts*/)
{
    return true;
}
