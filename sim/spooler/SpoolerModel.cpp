/*
 * Keeps the simulated spooler's state in one process-wide object: printers with their jobs,
 * drivers, and a table of open handles. A handle records a printer's serial instead of its
 * address, and each use looks the printer up again, so vector growth or deletion cannot leave it
 * pointing at the wrong one. Nothing here takes the lock; callers hold it across the call and for
 * as long as they use a returned pointer or reference.
 */
#include "SpoolerModel.h"

#include <algorithm>

namespace simspooler
{
namespace
{

std::wstring UserName()
{
    wchar_t name[256] = {};
    DWORD size = 256;
    return ::GetUserNameW(name, &size) ? name : L"";
}

std::wstring ComputerName()
{
    // The extra element is for the terminating null, which the size passed in must count.
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    return ::GetComputerNameW(name, &size) ? name : L"";
}

} // namespace

bool SameName(const wchar_t* a, const wchar_t* b) noexcept
{
    // Printer and driver names are compared as the spooler does, without regard to case.
    return a != nullptr && b != nullptr && ::CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}

bool SameName(const std::wstring& a, const wchar_t* b) noexcept
{
    return SameName(a.c_str(), b);
}

DWORD Printer::QueuedJobs() const
{
    return static_cast<DWORD>(
        std::count_if(jobs.begin(), jobs.end(), [](const Job& job) { return job.queued; }));
}

// With queuedOnly false, a job whose queued flag is cleared is still found, because its entry
// stays in the vector.
Job* Printer::FindJob(DWORD id, bool queuedOnly)
{
    for (Job& job : jobs)
    {
        if (job.id == id && (job.queued || !queuedOnly))
            return &job;
    }
    return nullptr;
}

Spooler& Spooler::Instance()
{
    static Spooler spooler;
    return spooler;
}

Printer* Spooler::FindPrinter(const wchar_t* name)
{
    for (Printer& printer : m_printers)
    {
        if (SameName(printer.name, name))
            return &printer;
    }
    return nullptr;
}

OpenHandle* Spooler::Handle(HANDLE handle)
{
    const auto found = m_handles.find(reinterpret_cast<uintptr_t>(handle));
    return found != m_handles.end() ? &found->second : nullptr;
}

Printer* Spooler::PrinterOf(HANDLE handle)
{
    const OpenHandle* open = Handle(handle);
    if (open == nullptr)
        return nullptr;
    // A server handle carries serial 0 and matches nothing, since serials start at 1. A handle
    // whose printer was deleted also yields null, though it stays in the table until closed.
    for (Printer& printer : m_printers)
    {
        if (printer.serial == open->printerSerial)
            return &printer;
    }
    return nullptr;
}

HANDLE Spooler::OpenHandleTo(const Printer* printer, ACCESS_MASK access)
{
    // Handle values are never reused, so a closed handle stays invalid.
    m_nextHandle += 4;
    m_handles[m_nextHandle] = OpenHandle{printer != nullptr ? printer->serial : 0, access, 0};
    return reinterpret_cast<HANDLE>(m_nextHandle); // NOLINT(performance-no-int-to-ptr)
}

bool Spooler::CloseHandle(HANDLE handle)
{
    return m_handles.erase(reinterpret_cast<uintptr_t>(handle)) != 0;
}

Printer& Spooler::AddPrinter(Printer printer)
{
    // Overwrites whatever serial the caller passed in.
    printer.serial = m_nextSerial++;
    m_printers.push_back(std::move(printer));
    // The reference holds only until printers are next added or deleted, as either may move the
    // elements.
    return m_printers.back();
}

void Spooler::DeletePrinter(uint32_t serial)
{
    std::erase_if(m_printers, [&](const Printer& printer) { return printer.serial == serial; });
}

std::vector<Printer*> Spooler::Printers()
{
    std::vector<Printer*> printers;
    for (Printer& printer : m_printers)
        printers.push_back(&printer);
    return printers;
}

Driver* Spooler::FindDriver(const wchar_t* name)
{
    for (Driver& driver : m_drivers)
    {
        if (SameName(driver.name, name))
            return &driver;
    }
    return nullptr;
}

void Spooler::SetDriver(Driver driver)
{
    // A name differing only in case replaces the existing entry, which then takes the new
    // spelling.
    if (Driver* known = FindDriver(driver.name.c_str()))
        *known = std::move(driver);
    else
        m_drivers.push_back(std::move(driver));
}

bool Spooler::DeleteDriver(const wchar_t* name)
{
    return std::erase_if(m_drivers,
                         [&](const Driver& driver) { return SameName(driver.name, name); }) != 0;
}

bool Spooler::IsDriverInUse(const std::wstring& name) const
{
    return std::any_of(m_printers.begin(), m_printers.end(), [&](const Printer& printer) {
        return SameName(printer.driver, name.c_str());
    });
}

Job& Spooler::QueueJob(Printer& printer, const wchar_t* document, const wchar_t* datatype)
{
    Job job;
    // Ids run across all printers: if one printer's job gets 1, the next job gets 2 even on
    // another printer.
    job.id = m_nextJobId++;
    job.document = TextOf(document);
    // Null selects the printer's default datatype; an empty string is kept as given.
    job.datatype = datatype != nullptr ? datatype : printer.datatype.c_str();
    job.user = UserName();
    job.machine = L"\\\\" + ComputerName();
    job.status = JOB_STATUS_SPOOLING;
    ::GetSystemTime(&job.submitted);
    printer.jobs.push_back(std::move(job));
    return printer.jobs.back();
}

} // namespace simspooler
