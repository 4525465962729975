// The stand-in spooler's printers, drivers, jobs and open handles: process memory under one lock.
// Printer data is not here; it lives in the registry, where the DLL also reads it directly.
#pragma once

#include "core/sync/OCriticalSection.h"
#include "core/sync/OSynchronizer.h"

#include <windows.h>
#include <winspool.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace simspooler
{

struct Driver
{
    DWORD version = 3;
    std::wstring name;
    std::wstring environment;
    std::wstring driverPath;
    std::wstring dataFile;
    std::wstring configFile;
    std::wstring helpFile;
    std::vector<std::wstring> dependentFiles;
    std::wstring monitorName;
    std::wstring defaultDataType;
};

struct Job
{
    DWORD id = 0;
    std::wstring document;
    std::wstring user;
    std::wstring machine;
    std::wstring datatype;
    std::wstring statusText;
    DWORD status = 0;
    DWORD priority = DEF_PRIORITY;
    DWORD totalPages = 0;
    DWORD pagesPrinted = 0;
    SYSTEMTIME submitted{};
    DWORD commandsReceived = 0;
    bool queued = true;
};

struct Printer
{
    uint32_t serial = 0; // tells a printer apart from a later one of the same name
    std::wstring name;
    std::wstring share;
    std::wstring port;
    std::wstring driver;
    std::wstring comment;
    std::wstring location;
    std::wstring separatorFile;
    std::wstring printProcessor;
    std::wstring datatype;
    std::wstring parameters;
    DWORD attributes = 0;
    DWORD priority = 1;
    DWORD defaultPriority = 0;
    DWORD status = 0;
    bool administrationDenied = false;
    std::vector<Job> jobs; // queued ones and those that have left the queue

    DWORD QueuedJobs() const;
    Job* FindJob(DWORD id, bool queuedOnly = true);
};

struct OpenHandle
{
    uint32_t printerSerial = 0; // 0: the handle of the local server
    ACCESS_MASK access = PRINTER_ACCESS_USE;
    DWORD documentJob = 0; // the job of StartDocPrinter until EndDocPrinter
};

class Spooler
{
public:
    static Spooler& Instance();

    // Every call below is made with the lock held.
    OCriticalSection& Lock() noexcept { return m_lock; }

    Printer* FindPrinter(const wchar_t* name);
    Printer* PrinterOf(HANDLE handle);
    OpenHandle* Handle(HANDLE handle);
    HANDLE OpenHandleTo(const Printer* printer, ACCESS_MASK access);
    bool CloseHandle(HANDLE handle);

    Printer& AddPrinter(Printer printer);
    void DeletePrinter(uint32_t serial);
    std::vector<Printer*> Printers();

    Driver* FindDriver(const wchar_t* name);
    void SetDriver(Driver driver);
    bool DeleteDriver(const wchar_t* name);
    bool IsDriverInUse(const std::wstring& name) const;

    // A new job at the end of the printer's queue, as an application's print makes it.
    Job& QueueJob(Printer& printer, const wchar_t* document, const wchar_t* datatype);

private:
    Spooler() = default;

    OCriticalSection m_lock;
    std::vector<Printer> m_printers;
    std::vector<Driver> m_drivers;
    std::map<uintptr_t, OpenHandle> m_handles;
    uintptr_t m_nextHandle = 0x5000;
    uint32_t m_nextSerial = 1;
    DWORD m_nextJobId = 1;
};

// The spooler's lock for the length of one call.
using SpoolerLock = OScopedLock<OCriticalSection>;

bool SameName(const wchar_t* a, const wchar_t* b) noexcept;
bool SameName(const std::wstring& a, const wchar_t* b) noexcept;

// The failure of a winspool call that reports through the last error.
inline BOOL Fail(DWORD error) noexcept
{
    ::SetLastError(error);
    return FALSE;
}

inline std::wstring TextOf(const wchar_t* text)
{
    return text != nullptr ? std::wstring(text) : std::wstring();
}

} // namespace simspooler
