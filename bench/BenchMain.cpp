// The bench: it loads the optimised DLL as the host does, prints through its exports to a sink
// on loopback and asks its web interface, and prints one "name value" line per figure. Each
// figure is measured beside its baseline in the same run; the printer's side checks every byte.
// Details and failures go to the error stream; the exit code is 1 when any job went wrong.
#include "Figures.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>

namespace bench
{
namespace
{

struct Limit
{
    const char* name;
    double bound;
    bool atMost;
};

// What the figures must reach.
constexpr Limit kLimits[] = {
    {"tcp_throughput_ratio", 0.7, false}, {"small_job_ratio", 20, true},
    {"scaling_ratio_max", 1.5, true},     {"memory_growth_mib", 4, true},
    {"close_wait_ratio", 0.1, true},
};

struct Group
{
    const char* name;
    std::function<void()> measure;
};

constexpr size_t kPoolBytes = size_t{256} << 20;

// The driver family's test module, as the bench's printers have it: the status interface
// reads the printer's status on the print connection; print data go through the connection,
// not the protocol module.
void ConfigureDriverModules()
{
    ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_MONITOR", L"version=2 caps0=0x0");
    ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_PROTOCOL", L"caps=0x0");
}

} // namespace

void Report::Print() const
{
    std::vector<Figure> ordered;
    for (const Limit& limit : kLimits)
    {
        const std::string name = limit.name;
        if (name == "scaling_ratio_max")
        {
            ordered.push_back({name, m_scalingMax});
            continue;
        }
        for (const Figure& figure : m_figures)
        {
            if (figure.name == name)
                ordered.push_back(figure);
        }
    }
    for (const Figure& figure : m_figures)
    {
        const auto limited =
            std::find_if(std::begin(kLimits), std::end(kLimits),
                         [&](const Limit& limit) { return figure.name == limit.name; });
        if (limited == std::end(kLimits))
            ordered.push_back(figure);
    }
    for (const Figure& figure : ordered)
    {
        std::printf("%s %.3f\n", figure.name.c_str(), figure.value);
        for (const Limit& limit : kLimits)
        {
            if (figure.name == limit.name &&
                (limit.atMost ? figure.value > limit.bound : figure.value < limit.bound))
                Note("%s misses its limit of %g", limit.name, limit.bound);
        }
    }
    std::fflush(stdout);
}

} // namespace bench

int main(int argc, char** argv)
{
    using namespace bench;
    ConfigureDriverModules();
    const LoadedModule module;
    if (!module)
    {
        Report::Note("the DLL or one of its exports is missing (error %lu)", ::GetLastError());
        return 1;
    }
    LoopbackSink sink;
    const BenchDriver driver;
    if (!sink || !driver)
    {
        Report::Note("setting up the printer's side failed with error %lu", ::GetLastError());
        return 1;
    }
    const Bench bench{module.Exports(), sink, driver};
    const std::vector<BYTE> pool = RandomPrintData(kPoolBytes, 1);
    Report report;
    // In this order: the memory figure first, while no figure has yet raised the process's
    // peak. Names on the command line run only those groups, for a profile of one of them.
    const Group groups[] = {
        {"memory", [&] { MeasureMemoryGrowth(bench, pool, report); }},
        {"throughput", [&] { MeasureTcpThroughput(bench, pool, report); }},
        {"small_jobs", [&] { MeasureSmallJobs(bench, report); }},
        {"scaling", [&] { MeasureScaling(bench, pool, report); }},
        {"web_scaling", [&] { MeasureWebScaling(bench, report); }},
        {"close_wait", [&] { MeasureCloseWait(bench, report); }},
        {"monitored", [&] { MeasureMonitoredThroughput(bench, pool, report); }},
        {"web", [&] { MeasureWebRequests(bench, report); }},
        {"idle", [&] { MeasureIdleCpu(bench, report); }},
    };
    for (const Group& group : groups)
    {
        if (argc <= 1 || std::find(argv + 1, argv + argc, std::string(group.name)) != argv + argc)
            group.measure();
    }
    report.Print();
    return report.Failed() ? 1 : 0;
}
