// How the sends of one write call went. Each PortContext::Write clears it on entry; the sends
// beneath it set the flags, and the end of the document reads what the last write left.
#pragma once

#include <atomic>

class SendOutcome
{
public:
    void Clear() noexcept
    {
        m_sendTimeout = false;
        m_printerError = false;
        m_portError = false;
    }

    // The printer did not take the data in time.
    void SetSendTimeout() noexcept { m_sendTimeout = true; }
    // The printer reported an error while data waited.
    void SetPrinterError() noexcept { m_printerError = true; }
    // The connection reported the printer offline.
    void SetPortError() noexcept { m_portError = true; }

    bool HasSendTimeout() const noexcept { return m_sendTimeout; }
    bool HasPrinterError() const noexcept { return m_printerError; }
    bool HasPortError() const noexcept { return m_portError; }
    // A send time-out or a port error: the failures after which the spooler job may be restarted.
    bool SendFailed() const noexcept { return m_sendTimeout || m_portError; }

private:
    std::atomic<bool> m_sendTimeout{false};
    std::atomic<bool> m_printerError{false};
    std::atomic<bool> m_portError{false};
};
