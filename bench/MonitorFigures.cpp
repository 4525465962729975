// The figures of monitored ports: how soon an idle port closes while its status monitor waits,
// what idle monitored ports cost, and the throughput of a job with page markup while the port
// watches its printer.
#include "BenchPort.h"
#include "Figures.h"
#include "Measure.h"
#include "PrintJobs.h"

#include <memory>

namespace bench
{
namespace
{

constexpr int kCloseRounds = 5;
constexpr DWORD kClosePollingMs = 1000;
constexpr DWORD kFirstPollWaitMs = 15000;
constexpr DWORD kIdleSettleMs = 2000;
constexpr DWORD kIdleMeasureMs = 3000;
constexpr int kMarkupRounds = 3;
constexpr size_t kMarkupJobBytes = size_t{64} << 20;
constexpr size_t kLabelBytes = size_t{16} << 10;
constexpr double kMiB = 1024.0 * 1024.0;

} // namespace

// Each round opens a new port, waits for its first status request and closes it in the middle of
// the next polling interval. The ratio is the close time over that interval: a close of 50 ms
// gives 0.05, one that sat out the remaining half gives about 0.5.
void MeasureCloseWait(const Bench& bench, Report& report)
{
    PrinterSettings settings;
    settings.monitoringMode = 2;
    settings.pollingIntervalMs = kClosePollingMs;
    BenchPrinter printer(bench.driver, L"Close wait", bench.sink.Port(), settings);
    if (!printer)
        return report.Fail("close wait: no printer");
    std::vector<double> ratios;
    for (int round = 0; round < kCloseRounds; ++round)
    {
        // The reset comes before the port opens, so that the wait below is met by this round's
        // port.
        bench.sink.Reset();
        BenchPort port(bench.dll, printer, true);
        if (!port || !bench.sink.WaitForStatusRequests(1, kFirstPollWaitMs))
            return report.Fail("close wait: the port never asked for the printer's status");
        // Halfway into the wait for the next poll.
        ::Sleep(kClosePollingMs / 2);
        const Stopwatch watch;
        if (!port.Close())
            return report.Fail("close wait: the close failed");
        ratios.push_back(watch.Seconds() * 1000 / kClosePollingMs);
    }
    report.Add("close_wait_ratio", Median(ratios));
}

void MeasureIdleCpu(const Bench& bench, Report& report)
{
    PrinterSettings settings;
    settings.monitoringMode = 1;
    for (const size_t count : {size_t{8}, size_t{64}})
    {
        // The ports are declared after the printers, so they are destroyed first, while the
        // printers they were built on still exist. The pointers keep those printers in place as
        // the vector grows.
        std::vector<std::unique_ptr<BenchPrinter>> printers;
        std::vector<std::unique_ptr<BenchPort>> ports;
        for (size_t i = 0; i < count; ++i)
        {
            printers.push_back(std::make_unique<BenchPrinter>(
                bench.driver, L"Idle " + std::to_wstring(i), bench.sink.Port(), settings));
            ports.push_back(std::make_unique<BenchPort>(bench.dll, *printers.back(), true));
            if (!*printers.back() || !*ports.back())
                return report.Fail("idle CPU: no printer or port");
        }
        // The status monitors set themselves up, then idle.
        ::Sleep(kIdleSettleMs);
        const double cpuBefore = ProcessCpuSeconds();
        const Stopwatch watch;
        ::Sleep(kIdleMeasureMs);
        // Divided by the time measured, since a sleep can overrun. 0.03 CPU seconds in 3 seconds
        // are a share of 0.01, which with 8 ports is reported as 0.125 percent of one core per
        // port.
        const double share = (ProcessCpuSeconds() - cpuBefore) / watch.Seconds();
        report.Add("idle_cpu_percent_per_port_" + std::to_string(count) + "_ports",
                   share * 100 / static_cast<double>(count));
    }
}

void MeasureMonitoredThroughput(const Bench& bench, const std::vector<BYTE>& pool, Report& report)
{
    PrinterSettings settings;
    settings.monitoringMode = 1;
    BenchPrinter printer(bench.driver, L"Monitored", bench.sink.Port(), settings);
    BenchPort port(bench.dll, printer, true);
    if (!printer || !port)
        return report.Fail("monitored throughput: no printer or port");
    std::string stream;
    // 64 MiB in runs of 16 KiB makes 4096 runs, each followed by an element. The pool must hold at
    // least kMarkupJobBytes.
    for (size_t at = 0; at < kMarkupJobBytes; at += kLabelBytes)
    {
        stream.append(reinterpret_cast<const char*>(pool.data() + at), kLabelBytes);
        stream += "<zarp><page quantity='1'/></zarp>";
    }
    // Only the print data are expected: an element that reached the printer, or sent it an answer,
    // would change the byte count and fail the round.
    const Expected expected = Expected::Of(pool.data(), kMarkupJobBytes);
    std::vector<double> rates;
    for (int round = 0; round < kMarkupRounds; ++round)
    {
        const auto seconds =
            PrintTimed(bench, printer, port, stream, expected, "monitored throughput", report);
        if (!seconds)
            return;
        rates.push_back(kMarkupJobBytes / kMiB / *seconds);
    }
    report.Add("monitored_markup_throughput_mib_per_second", Median(rates));
}

} // namespace bench
