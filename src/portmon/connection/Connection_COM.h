// Serial and Bluetooth COM ports. A Bluetooth printer drops its link when the host's document
// ends, and setting it up again costs seconds per job; so the end of the host's document can be
// put off for a settable period, and the next job waits until it has run.
#pragma once

#include "core/base/UniqueHandle.h"
#include "portmon/connection/CloseThread.h"
#include "portmon/connection/Connection.h"
#include "portmon/connection/ConnectionSettings.h"

class Connection_COM final : public Connection
{
public:
    Connection_COM();
    ~Connection_COM() override;

    bool CloseNow() override;
    void Abort() override;
    bool StartDoc(DWORD jobId, DWORD level, BYTE* docInfo) override;
    bool EndDoc() override;
    void GetDefaultTimeouts(COMMTIMEOUTS& timeouts) override;
    bool ReadDelayedCloseSetting() override;
    void SetDelayedClose(bool delayed) override;

private:
    static DWORD WINAPI CloseThreadProc(void* connection);
    void RunCloseThread();
    DWORD Period();
    void EndCloseThread();

    DelayedClosePeriod m_period{ConnectionSetting::BluetoothDelayedClosePeriod, 1000};
    CloseThread m_closeThread;
    UniqueKernelHandle m_endNow; // manual-reset: end the host's document now
    UniqueKernelHandle m_cancel; // manual-reset: leave the host's document open
};
