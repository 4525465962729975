// What tests and the demo may ask of the stand-in spooler beyond winspool's own calls: the
// traces that the port leaves on jobs, which the spooler's API does not show once a job has
// left the queue.
#pragma once

#include <windows.h>

// Plain C calls, so that the import library names them alike on both targets.
extern "C"
{

    // A job's spooler state, also after it has left the queue.
    struct SimSpoolerJobState
    {
        DWORD status;           // JOB_STATUS_* bits
        DWORD commandsReceived; // SimSpoolerCommandBit of every SetJob command received
        BOOL queued;            // still counted in the printer's cJobs
    };

    BOOL SimSpooler_GetJobState(LPCWSTR printerName, DWORD jobId, SimSpoolerJobState* state);
    // Sets a job's JOB_STATUS_* bits as the spooler would when a user pauses or deletes it.
    BOOL SimSpooler_SetJobStatus(LPCWSTR printerName, DWORD jobId, DWORD status);
    // Queues a job as an application's print would; returns its id, 0 for an unknown printer.
    DWORD SimSpooler_AddJob(LPCWSTR printerName, LPCWSTR documentName);
    // While denied, opening the printer with more than PRINTER_ACCESS_USE fails with
    // ERROR_ACCESS_DENIED, as it does for a user without rights on the printer.
    BOOL SimSpooler_SetPrinterAccessDenied(LPCWSTR printerName, BOOL denied);

} // extern "C"

constexpr DWORD SimSpoolerCommandBit(DWORD command)
{
    return 1UL << command;
}
