// The figures of the bench. Each is measured beside its baseline in the same run, over several
// rounds, and reported as the median; every job's bytes are checked at the printer's side.
#pragma once

#include "BenchSpooler.h"
#include "LoopbackSink.h"
#include "ModuleExports.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace bench
{

struct Bench
{
    const ModuleExports& dll;
    LoopbackSink& sink;
    const BenchDriver& driver;
};

// What the figures found: their values, and whether the printer got the right bytes throughout.
class Report
{
public:
    void Add(const std::string& name, double value) { m_figures.push_back({name, value}); }
    // One kind of job's cost per byte at 16 times the size against the size; the worst counts.
    void AddScaling(double ratio) { m_scalingMax = ratio > m_scalingMax ? ratio : m_scalingMax; }
    // Details go beside the figures, not among them.
    template <typename... Arguments>
    static void Note(const char* format, Arguments... arguments)
    {
        std::fprintf(stderr, "bench: ");
        std::fprintf(stderr, format, arguments...);
        std::fprintf(stderr, "\n");
    }
    void Fail(const std::string& what)
    {
        Note("%s", what.c_str());
        m_failed = true;
    }
    bool Failed() const noexcept { return m_failed; }
    // The figures with limits first, in their order, then the others as they came.
    void Print() const;

private:
    struct Figure
    {
        std::string name;
        double value;
    };
    std::vector<Figure> m_figures;
    double m_scalingMax = 0;
    bool m_failed = false;
};

// Random print data, the same for every seed: no byte opens an element, and none starts a
// command of the printer's status language.
std::vector<BYTE> RandomPrintData(size_t size, uint32_t seed);

void MeasureMemoryGrowth(const Bench& bench, const std::vector<BYTE>& pool, Report& report);
void MeasureTcpThroughput(const Bench& bench, const std::vector<BYTE>& pool, Report& report);
void MeasureSmallJobs(const Bench& bench, Report& report);
void MeasureScaling(const Bench& bench, const std::vector<BYTE>& pool, Report& report);
void MeasureCloseWait(const Bench& bench, Report& report);
void MeasureMonitoredThroughput(const Bench& bench, const std::vector<BYTE>& pool, Report& report);
void MeasureWebRequests(const Bench& bench, Report& report);
void MeasureWebScaling(const Bench& bench, Report& report);
void MeasureIdleCpu(const Bench& bench, Report& report);

} // namespace bench
