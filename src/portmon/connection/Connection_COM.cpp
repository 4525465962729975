#include "portmon/connection/Connection_COM.h"

#include "core/base/Clock.h"
#include "portmon/connection/ConnectionOwner.h"

Connection_COM::Connection_COM()
    : Connection(ConnectionType::COM)
    , m_endNow(MakeManualResetEvent())
    , m_cancel(MakeManualResetEvent())
{
}

Connection_COM::~Connection_COM()
{
    EndCloseThread();
}

bool Connection_COM::CloseNow()
{
    return Connection::EndDoc();
}

void Connection_COM::Abort()
{
    EndCloseThread();
}

bool Connection_COM::StartDoc(DWORD jobId, DWORD level, BYTE* docInfo)
{
    // The printer must see the previous document end before the next begins.
    m_closeThread.WaitUntilEnded([] {});
    return Connection::StartDoc(jobId, level, docInfo);
}

bool Connection_COM::EndDoc()
{
    if (!IsDelayedClose() || Period() == 0)
        return CloseNow();
    if (m_closeThread.IsRunning())
        return true;
    ::ResetEvent(m_endNow.get());
    ::ResetEvent(m_cancel.get());
    if (!m_closeThread.Start(&Connection_COM::CloseThreadProc, this))
        return CloseNow();
    return true;
}

void Connection_COM::GetDefaultTimeouts(COMMTIMEOUTS& timeouts)
{
    timeouts = COMMTIMEOUTS{200, 0, 1000, 0, 0};
}

bool Connection_COM::ReadDelayedCloseSetting()
{
    return ReadPrinterBool(Owner().GetPrinterName(), ConnectionSetting::BluetoothDelayedClose);
}

void Connection_COM::SetDelayedClose(bool delayed)
{
    Connection::SetDelayedClose(delayed);
    if (delayed)
        return;
    // The port is closing. A close thread whose period ran out may already be inside the host's
    // end of document; it must be out before the host's port is closed under it.
    m_closeThread.WaitUntilEnded([this] { ::SetEvent(m_cancel.get()); });
}

DWORD WINAPI Connection_COM::CloseThreadProc(void* connection)
{
    auto* self = static_cast<Connection_COM*>(connection);
    self->m_closeThread.RunAndFinish("Connection_COM::CloseThread",
                                     [self] { self->RunCloseThread(); });
    return 0;
}

void Connection_COM::RunCloseThread()
{
    // The starter reset both events, so a cancel that comes before this wait is kept.
    const DWORD period = Period();
    if (period == 0 || CloseThread::WaitOutPeriod(period, m_cancel.get(), m_endNow.get()))
        CloseNow();
}

DWORD Connection_COM::Period()
{
    return m_period.Get(Owner().GetPrinterName());
}

void Connection_COM::EndCloseThread()
{
    m_closeThread.WaitUntilEnded([this] { ::SetEvent(m_endNow.get()); });
}
