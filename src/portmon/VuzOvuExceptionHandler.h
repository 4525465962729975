// The exception frame of the port calls and the port's threads. With a port it reports a fault
// once per job id in the whole process: a printer that faults on every write of a job would
// otherwise fill the event log and the dump folder with the same report. Every fault still
// leaves its code as the thread's last error.
#pragma once

#include "core/diag/OExceptionHandler.h"

#include <cstdint>
#include <memory>

class PortContext;

class VuzOvuExceptionHandler : public OExceptionHandler
{
public:
    using StatusCallback = void (*)(PortContext* context);

    explicit VuzOvuExceptionHandler(const char* name)
        : OExceptionHandler(name)
    {
    }

    void Handle(const OException& e) override;

    // Attaches the port: its log, the context whose job id decides whether to report, and the
    // status callback, which is recorded with the port and never called by the frame.
    void AttachPort(PortContext& context);

    // The job id of the last report with a port: 0xFFFFFFFF until the first.
    static uint32_t GetLastReportedJobId();

private:
    StatusCallback m_statusCallback = nullptr;
    PortContext* m_context = nullptr;
};
