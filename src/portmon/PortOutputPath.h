// The steps beneath the print document's output, shared by the default handler, the send of held
// output and the end of a job. Nested in the port so that it works on the port's own groups of
// state; it keeps nothing itself.
#pragma once

#include "portmon/PortContext.h"

#include <windows.h>

#include <cstdint>

class PortContext::OutputPath
{
public:
    explicit OutputPath(PortContext& port) noexcept
        : m_port(port)
    {
    }

    // The document's current buffer to the printer; what it does not take is held.
    void SendDocumentOutput(ZARP_Document& document);
    // A cancelled job, or one that the spooler is to restart, sends nothing more.
    bool IsOutputDiscarded();
    // The page that "/page" marked, once the text that follows it is out: its accounting, then
    // its verification.
    void ClosePage(ZARP_Document& document, bool discarded);
    // Pages sent, odometer, "Page End" and the page logs.
    void AccountPageEnd(int32_t quantity, bool discarded);

    // Attempts until the block is out, the printer is gone or the time-out passes.
    bool RunSendAttempts(Connection& connection, const BYTE* data, DWORD size, DWORD& total);

private:
    bool SendTimeoutPassed(uint64_t since);
    bool SendThroughConnection(Connection& connection, const BYTE* data, DWORD size, DWORD& count);
    bool SendThroughModule(const BYTE* data, DWORD size, DWORD& count);

    PortContext& m_port;
};
