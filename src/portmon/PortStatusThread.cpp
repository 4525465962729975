#include "portmon/PortContext.h"

bool PortContext::IsStatusThreadPort() const noexcept
{
    // A port that can read the printer's answers: the host's port with a read entry point, or
    // a network connection of the port's own.
    return m_host.readPort != nullptr || IsNetworkConnection();
}

void PortContext::StartStatusMonitorThread()
{
    if (IsStatusThreadPort())
        m_statusMonitor.Start();
}

void PortContext::StopStatusMonitorThread()
{
    // A port whose thread never started has nothing to wait for.
    m_statusMonitor.Stop();
}
