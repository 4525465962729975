// Printers: open and close, add and delete, read, change and list.
#include "PrinterKey.h"
#include "RecordWriter.h"
#include "SpoolerModel.h"

#include <winspool.h>

#include <span>

using namespace simspooler;

namespace
{

bool AsksForAdministration(ACCESS_MASK access) noexcept
{
    return (access & (PRINTER_ACCESS_ADMINISTER | GENERIC_ALL | GENERIC_WRITE | WRITE_DAC)) != 0;
}

void FillLevel1(RecordWriter& writer, const Printer& printer, DWORD index)
{
    PRINTER_INFO_1W record{};
    record.Flags = PRINTER_ENUM_ICON8;
    record.pDescription =
        writer.Text(printer.name + L"," + printer.driver + L"," + printer.location);
    record.pName = writer.Text(printer.name);
    record.pComment = writer.Text(printer.comment);
    writer.Place(&record, sizeof(record), index);
}

void FillLevel2(RecordWriter& writer, const Printer& printer, DWORD index)
{
    PRINTER_INFO_2W record{};
    record.pPrinterName = writer.Text(printer.name);
    record.pShareName = writer.Text(printer.share);
    record.pPortName = writer.Text(printer.port);
    record.pDriverName = writer.Text(printer.driver);
    record.pComment = writer.Text(printer.comment);
    record.pLocation = writer.Text(printer.location);
    record.pSepFile = writer.Text(printer.separatorFile);
    record.pPrintProcessor = writer.Text(printer.printProcessor);
    record.pDatatype = writer.Text(printer.datatype);
    record.pParameters = writer.Text(printer.parameters);
    record.Attributes = printer.attributes;
    record.Priority = printer.priority;
    record.DefaultPriority = printer.defaultPriority;
    record.Status = printer.status;
    record.cJobs = printer.QueuedJobs();
    writer.Place(&record, sizeof(record), index);
}

// A local printer has no server name.
void FillLevel4(RecordWriter& writer, const Printer& printer, DWORD index)
{
    PRINTER_INFO_4W record{};
    record.pPrinterName = writer.Text(printer.name);
    record.Attributes = printer.attributes;
    writer.Place(&record, sizeof(record), index);
}

void FillLevel5(RecordWriter& writer, const Printer& printer, DWORD index)
{
    PRINTER_INFO_5W record{};
    record.pPrinterName = writer.Text(printer.name);
    record.pPortName = writer.Text(printer.port);
    record.Attributes = printer.attributes;
    record.DeviceNotSelectedTimeout = 15000;
    record.TransmissionRetryTimeout = 45000;
    writer.Place(&record, sizeof(record), index);
}

struct PrinterLevel
{
    DWORD level;
    DWORD bytes;
    void (*fill)(RecordWriter&, const Printer&, DWORD);
};

constexpr PrinterLevel kPrinterLevels[] = {
    {1, sizeof(PRINTER_INFO_1W), FillLevel1},
    {2, sizeof(PRINTER_INFO_2W), FillLevel2},
    {4, sizeof(PRINTER_INFO_4W), FillLevel4},
    {5, sizeof(PRINTER_INFO_5W), FillLevel5},
};

const PrinterLevel* FindLevel(DWORD level)
{
    for (const PrinterLevel& entry : kPrinterLevels)
    {
        if (entry.level == level)
            return &entry;
    }
    return nullptr;
}

BOOL WritePrinters(std::span<Printer* const> printers, DWORD level, BYTE* buffer, DWORD size,
                   DWORD* needed)
{
    const PrinterLevel* format = FindLevel(level);
    if (format == nullptr)
        return Fail(ERROR_INVALID_LEVEL);
    const auto count = static_cast<DWORD>(printers.size());
    return WriteRecords(buffer, size, needed, format->bytes * count, [&](RecordWriter& writer) {
        for (DWORD index = 0; index < count; ++index)
            format->fill(writer, *printers[index], index);
    });
}

// What a level-2 record changes; the name stays, as renaming is not needed here.
// A new name in a level 2 record renames the printer, as on Windows: its printer data move to
// the key of the new name, and its handles and jobs stay with it.
BOOL Rename(Printer& printer, const wchar_t* name)
{
    if (name == nullptr || printer.name == name)
        return TRUE;
    if (*name == L'\0')
        return Fail(ERROR_INVALID_PRINTER_NAME);
    const Printer* holder = Spooler::Instance().FindPrinter(name);
    if (holder != nullptr && holder->serial != printer.serial)
        return Fail(ERROR_PRINTER_ALREADY_EXISTS);
    if (!MovePrinterKey(printer.name, name))
        return Fail(ERROR_CANTWRITE);
    printer.name = name;
    return TRUE;
}

BOOL ApplyLevel2(Printer& printer, const PRINTER_INFO_2W& record)
{
    Spooler& spooler = Spooler::Instance();
    if (record.pDriverName != nullptr && spooler.FindDriver(record.pDriverName) == nullptr)
        return Fail(ERROR_UNKNOWN_PRINTER_DRIVER);
    if (!Rename(printer, record.pPrinterName))
        return FALSE;
    if (record.pDriverName != nullptr)
        printer.driver = record.pDriverName;
    if (record.pPortName != nullptr)
        printer.port = record.pPortName;
    printer.share = TextOf(record.pShareName);
    printer.comment = TextOf(record.pComment);
    printer.location = TextOf(record.pLocation);
    printer.separatorFile = TextOf(record.pSepFile);
    printer.printProcessor = TextOf(record.pPrintProcessor);
    printer.datatype = TextOf(record.pDatatype);
    printer.parameters = TextOf(record.pParameters);
    printer.attributes = record.Attributes;
    printer.priority = record.Priority;
    printer.defaultPriority = record.DefaultPriority;
    return TRUE;
}

// SetPrinter level 0: a command, with the new status passed as the pointer's value.
BOOL ControlPrinter(Printer& printer, BYTE* value, DWORD command)
{
    switch (command)
    {
    case PRINTER_CONTROL_SET_STATUS:
        printer.status = static_cast<DWORD>(reinterpret_cast<uintptr_t>(value));
        return TRUE;
    case PRINTER_CONTROL_PAUSE:
        printer.status |= PRINTER_STATUS_PAUSED;
        return TRUE;
    case PRINTER_CONTROL_RESUME:
        printer.status &= ~static_cast<DWORD>(PRINTER_STATUS_PAUSED);
        return TRUE;
    case PRINTER_CONTROL_PURGE:
        for (Job& job : printer.jobs)
            job.queued = false;
        return TRUE;
    default:
        return Fail(ERROR_INVALID_PARAMETER);
    }
}

BOOL ChangePrinter(Printer& printer, DWORD level, BYTE* data, DWORD command)
{
    if (level == 0)
        return ControlPrinter(printer, data, command);
    if (data == nullptr || command != 0)
        return Fail(ERROR_INVALID_PARAMETER);
    if (level == 2)
        return ApplyLevel2(printer, *reinterpret_cast<const PRINTER_INFO_2W*>(data));
    if (level == 5)
    {
        const auto& record = *reinterpret_cast<const PRINTER_INFO_5W*>(data);
        printer.port = TextOf(record.pPortName);
        printer.attributes = record.Attributes;
        return TRUE;
    }
    return Fail(ERROR_INVALID_LEVEL);
}

HANDLE NoHandle(DWORD error) noexcept
{
    ::SetLastError(error);
    return nullptr;
}

bool IsCompleteNewPrinter(const PRINTER_INFO_2W& record)
{
    return record.pPrinterName != nullptr && *record.pPrinterName != L'\0' &&
           record.pPortName != nullptr && record.pDriverName != nullptr &&
           record.pPrintProcessor != nullptr;
}

} // namespace

extern "C"
{

    BOOL WINAPI OpenPrinterW(LPWSTR printerName, LPHANDLE handle, LPPRINTER_DEFAULTSW defaults)
    {
        if (handle == nullptr)
            return Fail(ERROR_INVALID_PARAMETER);
        *handle = nullptr;
        const ACCESS_MASK access = defaults != nullptr && defaults->DesiredAccess != 0
                                       ? defaults->DesiredAccess
                                       : PRINTER_ACCESS_USE;
        Spooler& spooler = Spooler::Instance();
        const SpoolerLock lock(spooler.Lock());
        if (printerName == nullptr || *printerName == L'\0')
        {
            *handle = spooler.OpenHandleTo(nullptr, access);
            return TRUE;
        }
        const Printer* printer = spooler.FindPrinter(printerName);
        if (printer == nullptr)
            return Fail(ERROR_INVALID_PRINTER_NAME);
        if (printer->administrationDenied && AsksForAdministration(access))
            return Fail(ERROR_ACCESS_DENIED);
        *handle = spooler.OpenHandleTo(printer, access);
        return TRUE;
    }

    BOOL WINAPI ClosePrinter(HANDLE handle)
    {
        Spooler& spooler = Spooler::Instance();
        const SpoolerLock lock(spooler.Lock());
        return spooler.CloseHandle(handle) ? TRUE : Fail(ERROR_INVALID_HANDLE);
    }

    HANDLE WINAPI AddPrinterW(LPWSTR /*serverName*/, DWORD level, LPBYTE data)
    {
        if (level != 2)
            return NoHandle(ERROR_INVALID_LEVEL);
        const auto* record = reinterpret_cast<const PRINTER_INFO_2W*>(data);
        if (record == nullptr || !IsCompleteNewPrinter(*record))
            return NoHandle(ERROR_INVALID_PARAMETER);
        Spooler& spooler = Spooler::Instance();
        const SpoolerLock lock(spooler.Lock());
        if (spooler.FindPrinter(record->pPrinterName) != nullptr)
            return NoHandle(ERROR_PRINTER_ALREADY_EXISTS);
        Printer added;
        added.name = record->pPrinterName;
        if (!ApplyLevel2(added, *record))
            return nullptr;
        RecreatePrinterKey(added.name);
        return spooler.OpenHandleTo(&spooler.AddPrinter(std::move(added)), PRINTER_ALL_ACCESS);
    }

    BOOL WINAPI DeletePrinter(HANDLE handle)
    {
        Spooler& spooler = Spooler::Instance();
        const SpoolerLock lock(spooler.Lock());
        const Printer* printer = spooler.PrinterOf(handle);
        if (printer == nullptr)
            return Fail(ERROR_INVALID_HANDLE);
        if (!AsksForAdministration(spooler.Handle(handle)->access))
            return Fail(ERROR_ACCESS_DENIED);
        RemovePrinterKey(printer->name);
        spooler.DeletePrinter(printer->serial);
        return TRUE;
    }

    BOOL WINAPI GetPrinterW(HANDLE handle, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed)
    {
        Spooler& spooler = Spooler::Instance();
        const SpoolerLock lock(spooler.Lock());
        Printer* printer = spooler.PrinterOf(handle);
        if (printer == nullptr)
            return Fail(ERROR_INVALID_HANDLE);
        Printer* const one[] = {printer};
        return WritePrinters(one, level, buffer, size, needed);
    }

    BOOL WINAPI SetPrinterW(HANDLE handle, DWORD level, LPBYTE data, DWORD command)
    {
        Spooler& spooler = Spooler::Instance();
        const SpoolerLock lock(spooler.Lock());
        Printer* printer = spooler.PrinterOf(handle);
        if (printer == nullptr)
            return Fail(ERROR_INVALID_HANDLE);
        // Changing a printer takes the right to administer it, as on Windows.
        if (!AsksForAdministration(spooler.Handle(handle)->access))
            return Fail(ERROR_ACCESS_DENIED);
        return ChangePrinter(*printer, level, data, command);
    }

    BOOL WINAPI EnumPrintersW(DWORD flags, LPWSTR /*name*/, DWORD level, LPBYTE buffer, DWORD size,
                              LPDWORD needed, LPDWORD returned)
    {
        if (returned == nullptr)
            return Fail(ERROR_INVALID_PARAMETER);
        *returned = 0;
        Spooler& spooler = Spooler::Instance();
        const SpoolerLock lock(spooler.Lock());
        std::vector<Printer*> printers;
        for (Printer* printer : spooler.Printers())
        {
            const bool shared = (printer->attributes & PRINTER_ATTRIBUTE_SHARED) != 0;
            if ((flags & PRINTER_ENUM_LOCAL) != 0 || ((flags & PRINTER_ENUM_SHARED) != 0 && shared))
                printers.push_back(printer);
        }
        if (!WritePrinters(printers, level, buffer, size, needed))
            return FALSE;
        *returned = static_cast<DWORD>(printers.size());
        return TRUE;
    }

} // extern "C"
