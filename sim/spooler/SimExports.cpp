// The calls that only tests and the demo make: they show and set what a real spooler keeps to
// itself.
#include "SimSpooler.h"
#include "SpoolerModel.h"

using namespace simspooler;

namespace
{

// Runs use(spooler, printer) with the lock held; fails for an unknown printer.
template <typename Result, typename Use>
Result WithPrinter(LPCWSTR printerName, Use use)
{
    Spooler& spooler = Spooler::Instance();
    const SpoolerLock lock(spooler.Lock());
    Printer* printer = spooler.FindPrinter(printerName);
    if (printer == nullptr)
    {
        ::SetLastError(ERROR_INVALID_PRINTER_NAME);
        return Result{};
    }
    return use(spooler, *printer);
}

// Runs change(job) with the lock held, also for a job that has left the queue.
template <typename Change>
BOOL WithJob(LPCWSTR printerName, DWORD jobId, Change change)
{
    return WithPrinter<BOOL>(printerName, [&](Spooler&, Printer& printer) -> BOOL {
        Job* job = printer.FindJob(jobId, false);
        if (job == nullptr)
            return Fail(ERROR_INVALID_PARAMETER);
        change(*job);
        return TRUE;
    });
}

} // namespace

extern "C"
{

    BOOL SimSpooler_GetJobState(LPCWSTR printerName, DWORD jobId, SimSpoolerJobState* state)
    {
        if (state == nullptr)
            return Fail(ERROR_INVALID_PARAMETER);
        return WithJob(printerName, jobId, [&](const Job& job) {
            *state = SimSpoolerJobState{job.status, job.commandsReceived, job.queued};
        });
    }

    BOOL SimSpooler_SetJobStatus(LPCWSTR printerName, DWORD jobId, DWORD status)
    {
        return WithJob(printerName, jobId, [&](Job& job) { job.status = status; });
    }

    DWORD SimSpooler_AddJob(LPCWSTR printerName, LPCWSTR documentName)
    {
        return WithPrinter<DWORD>(printerName, [&](Spooler& spooler, Printer& printer) {
            Job& job = spooler.QueueJob(printer, documentName, nullptr);
            job.status = 0; // spooled completely, waiting for its port
            return job.id;
        });
    }

    BOOL SimSpooler_SetPrinterAccessDenied(LPCWSTR printerName, BOOL denied)
    {
        return WithPrinter<BOOL>(printerName, [&](Spooler&, Printer& printer) -> BOOL {
            printer.administrationDenied = denied != FALSE;
            return TRUE;
        });
    }

} // extern "C"
