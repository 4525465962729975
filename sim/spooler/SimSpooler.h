// What tests and the demo may ask of the stand-in spooler beyond winspool's own calls: the
// traces that the port leaves on jobs, which the spooler's API does not show once a job has
// left the queue, and the port monitor through which it opens a printer's port when printer
// data is asked of the port.
#pragma once

#include <windows.h>
#include <winspool.h>

// After winspool.h, whose types it uses.
#include <winsplp.h>

#include <type_traits>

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

    // The port monitor that a spooler loads. Printer data of a "ZARP:" name is the port's to
    // answer: the spooler opens the printer's port through openPortEx (with the host's table,
    // as the host print monitor hands it in) when it has not opened it yet, keeps it open, and
    // passes the name to getPrinterDataFromPort with control id 0.
    struct SimSpoolerPortMonitor
    {
        BOOL(WINAPI* openPortEx)
        (HANDLE monitor, HANDLE monitorPort, LPWSTR portName, LPWSTR printerName, HANDLE* port,
         MONITOR2* hostTable);
        BOOL(WINAPI* getPrinterDataFromPort)
        (HANDLE port, DWORD controlId, LPWSTR valueName, void* inBuffer, DWORD inSize,
         void* outBuffer, DWORD outSize, DWORD* returned);
        BOOL(WINAPI* closePort)(HANDLE port);
        HANDLE monitorPort; // the host's handle for its own table
        MONITOR2* hostTable;
    };

    // Keeps a copy of the monitor, or none for null. The ports opened through the monitor
    // before are closed first, as a spooler closes them before it lets go of their monitor.
    void SimSpooler_SetPortMonitor(const SimSpoolerPortMonitor* monitor);
    // How many ports the spooler holds open through its monitor.
    DWORD SimSpooler_OpenPortCount();

} // extern "C"

constexpr DWORD SimSpoolerCommandBit(DWORD command)
{
    return 1UL << command;
}

// The port monitor of a loaded module that exports the port calls as the host print monitor
// finds them; an entry the module lacks stays null.
inline SimSpoolerPortMonitor SimSpoolerPortMonitorOf(HMODULE module, HANDLE monitorPort,
                                                     MONITOR2* hostTable)
{
    SimSpoolerPortMonitor monitor{};
    const auto bind = [module](auto& entry, const char* name) {
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(
            reinterpret_cast<void*>(::GetProcAddress(module, name)));
    };
    bind(monitor.openPortEx, "PMIE_OpenPortEx");
    bind(monitor.getPrinterDataFromPort, "PMIE_GetPrinterDataFromPort");
    bind(monitor.closePort, "PMIE_ClosePort");
    monitor.monitorPort = monitorPort;
    monitor.hostTable = hostTable;
    return monitor;
}
