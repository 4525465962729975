// Jobs: documents that make them, their records, and the commands that ports and users send.
#include "RecordWriter.h"
#include "SpoolerModel.h"

#include <winspool.h>

using namespace simspooler;

namespace
{

DWORD PositionOf(const Printer& printer, const Job& wanted)
{
    DWORD position = 0;
    for (const Job& job : printer.jobs)
    {
        position += job.queued ? 1 : 0;
        if (&job == &wanted)
            break;
    }
    return position;
}

// The fields that JOB_INFO_1 and JOB_INFO_2 share, by name.
template <typename Record>
void FillJobFields(RecordWriter& writer, const Printer& printer, const Job& job, Record& record)
{
    record.JobId = job.id;
    record.pPrinterName = writer.Text(printer.name);
    record.pMachineName = writer.Text(job.machine);
    record.pUserName = writer.Text(job.user);
    record.pDocument = writer.Text(job.document);
    record.pDatatype = writer.Text(job.datatype);
    record.pStatus = writer.Text(job.statusText);
    record.Status = job.status;
    record.Priority = job.priority;
    record.Position = PositionOf(printer, job);
    record.TotalPages = job.totalPages;
    record.PagesPrinted = job.pagesPrinted;
    record.Submitted = job.submitted;
}

void FillJob1(RecordWriter& writer, const Printer& printer, const Job& job)
{
    JOB_INFO_1W record{};
    FillJobFields(writer, printer, job, record);
    writer.Place(&record, sizeof(record), 0);
}

void FillJob2(RecordWriter& writer, const Printer& printer, const Job& job)
{
    JOB_INFO_2W record{};
    FillJobFields(writer, printer, job, record);
    record.pNotifyName = writer.Text(job.user);
    record.pPrintProcessor = writer.Text(printer.printProcessor);
    record.pDriverName = writer.Text(printer.driver);
    writer.Place(&record, sizeof(record), 0);
}

// What each SetJob command does to the job; the commands that finish a job take it out of the
// queue (cJobs), where GetJob no longer finds it.
struct JobCommand
{
    DWORD command;
    DWORD setBits;
    DWORD clearBits;
    bool leavesQueue;
};

constexpr JobCommand kJobCommands[] = {
    {JOB_CONTROL_PAUSE, JOB_STATUS_PAUSED, 0, false},
    {JOB_CONTROL_RESUME, 0, JOB_STATUS_PAUSED, false},
    {JOB_CONTROL_CANCEL, JOB_STATUS_DELETED, 0, true},
    {JOB_CONTROL_RESTART, JOB_STATUS_RESTART, 0, false},
    {JOB_CONTROL_DELETE, JOB_STATUS_DELETED, 0, true},
    {JOB_CONTROL_SENT_TO_PRINTER, JOB_STATUS_COMPLETE, 0, true},
    {JOB_CONTROL_LAST_PAGE_EJECTED, JOB_STATUS_PRINTED, 0, true},
};

BOOL RunJobCommand(Job& job, DWORD command)
{
    for (const JobCommand& entry : kJobCommands)
    {
        if (entry.command != command)
            continue;
        job.status = (job.status & ~entry.clearBits) | entry.setBits;
        job.queued = job.queued && !entry.leavesQueue;
        job.commandsReceived |= 1UL << command;
        return TRUE;
    }
    return Fail(ERROR_INVALID_PARAMETER);
}

// JOB_INFO_1 and JOB_INFO_2 share the fields that a caller may change here.
template <typename Record>
void ApplyJobRecord(Job& job, const Record& record)
{
    if (record.pDocument != nullptr)
        job.document = record.pDocument;
    job.statusText = TextOf(record.pStatus);
    job.status = record.Status;
    if (record.Priority >= MIN_PRIORITY && record.Priority <= MAX_PRIORITY)
        job.priority = record.Priority;
}

BOOL ChangeJob(Job& job, DWORD level, const BYTE* data, DWORD command)
{
    if (level != 0 && data == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    if (level == 1)
        ApplyJobRecord(job, *reinterpret_cast<const JOB_INFO_1W*>(data));
    else if (level == 2)
        ApplyJobRecord(job, *reinterpret_cast<const JOB_INFO_2W*>(data));
    else if (level != 0)
        return Fail(ERROR_INVALID_LEVEL);
    return command == 0 ? TRUE : RunJobCommand(job, command);
}

} // namespace

extern "C"
{

    DWORD WINAPI StartDocPrinterW(HANDLE handle, DWORD level, LPBYTE data)
    {
        if ((level != 1 && level != 2) || data == nullptr)
            return Fail(level == 1 || level == 2 ? ERROR_INVALID_PARAMETER : ERROR_INVALID_LEVEL);
        Spooler& spooler = Spooler::Instance();
        const SpoolerLock lock(spooler.Lock());
        Printer* printer = spooler.PrinterOf(handle);
        if (printer == nullptr)
            return Fail(ERROR_INVALID_HANDLE);
        OpenHandle& open = *spooler.Handle(handle);
        if (open.documentJob != 0)
            return Fail(ERROR_INVALID_PRINTER_STATE);
        const auto& info = *reinterpret_cast<const DOC_INFO_1W*>(data);
        open.documentJob = spooler.QueueJob(*printer, info.pDocName, info.pDatatype).id;
        return open.documentJob;
    }

    BOOL WINAPI EndDocPrinter(HANDLE handle)
    {
        Spooler& spooler = Spooler::Instance();
        const SpoolerLock lock(spooler.Lock());
        Printer* printer = spooler.PrinterOf(handle);
        if (printer == nullptr)
            return Fail(ERROR_INVALID_HANDLE);
        OpenHandle& open = *spooler.Handle(handle);
        if (open.documentJob == 0)
            return Fail(ERROR_SPL_NO_STARTDOC);
        if (Job* job = printer->FindJob(open.documentJob, false))
            job->status &= ~static_cast<DWORD>(JOB_STATUS_SPOOLING);
        open.documentJob = 0;
        return TRUE;
    }

    BOOL WINAPI GetJobW(HANDLE handle, DWORD jobId, DWORD level, LPBYTE buffer, DWORD size,
                        LPDWORD needed)
    {
        Spooler& spooler = Spooler::Instance();
        const SpoolerLock lock(spooler.Lock());
        Printer* printer = spooler.PrinterOf(handle);
        if (printer == nullptr)
            return Fail(ERROR_INVALID_HANDLE);
        const Job* job = printer->FindJob(jobId);
        if (job == nullptr)
            return Fail(ERROR_INVALID_PARAMETER);
        if (level == 1)
            return WriteRecords(buffer, size, needed, sizeof(JOB_INFO_1W),
                                [&](RecordWriter& writer) { FillJob1(writer, *printer, *job); });
        if (level == 2)
            return WriteRecords(buffer, size, needed, sizeof(JOB_INFO_2W),
                                [&](RecordWriter& writer) { FillJob2(writer, *printer, *job); });
        return Fail(ERROR_INVALID_LEVEL);
    }

    BOOL WINAPI SetJobW(HANDLE handle, DWORD jobId, DWORD level, LPBYTE data, DWORD command)
    {
        Spooler& spooler = Spooler::Instance();
        const SpoolerLock lock(spooler.Lock());
        Printer* printer = spooler.PrinterOf(handle);
        if (printer == nullptr)
            return Fail(ERROR_INVALID_HANDLE);
        Job* job = printer->FindJob(jobId);
        if (job == nullptr)
            return Fail(ERROR_INVALID_PARAMETER);
        return ChangeJob(*job, level, data, command);
    }

} // extern "C"
