/*
 * Runs one job through a port, times it until the sink has seen the job's end, and compares the
 * byte count and hash that arrived with those expected. The sink's counts are shared by all jobs,
 * so each job resets them first and must be checked before the next one starts.
 */
#include "PrintJobs.h"

#include "Measure.h"

namespace bench
{

bool CheckReceived(const Bench& bench, const Expected& expected, const char* what, Report& report)
{
    const SinkCounts counts = bench.sink.Counts();
    if (counts.bytes == expected.bytes && counts.hash == expected.hash)
        return true;
    report.Fail(std::string(what) + ": the printer got " + std::to_string(counts.bytes) + " bytes" +
                (counts.bytes == expected.bytes ? " of other content" : "") + " for " +
                std::to_string(expected.bytes));
    return false;
}

std::optional<double> PrintTimed(const Bench& bench, BenchPrinter& printer, BenchPort& port,
                                 const BYTE* data, size_t size, const Expected& expected,
                                 const char* what, Report& report, int repeat)
{
    const DWORD jobId = printer.QueueJob();
    bench.sink.Reset();
    const Stopwatch watch;
    bool printed = port.StartDoc(jobId);
    for (int pass = 0; printed && pass < repeat; ++pass)
        printed = port.Write(data, size, kWriteBytes);
    // EndDoc stands first so that it runs even after a failed start or write; the earlier failure
    // still decides the result.
    printed = port.EndDoc() && printed;
    printed = printed && bench.sink.WaitForJobEnd(expected.bytes, kSinkWaitMs);
    const double seconds = watch.Seconds();
    if (!printed)
    {
        report.Fail(std::string(what) + ": the job failed with error " +
                    std::to_string(::GetLastError()));
        return std::nullopt;
    }
    if (!CheckReceived(bench, expected, what, report))
        return std::nullopt;
    return seconds;
}

} // namespace bench
