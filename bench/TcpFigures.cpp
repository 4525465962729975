// The figures of plain TCP/IP jobs with monitoring off: throughput, the cost of a small job,
// memory over a gigabyte, and how the cost per byte holds as jobs grow.
#include "Figures.h"
#include "Measure.h"
#include "PrintJobs.h"

#include <psapi.h>

#include <functional>
#include <random>

namespace bench
{
namespace
{

constexpr int kRounds = 5;
constexpr size_t kThroughputBytes = size_t{256} << 20;
constexpr int kGigabytePasses = 4; // of the 256 MiB pool
constexpr size_t kSmallJobBytes = 1024;
constexpr int kSmallJobsPerRound = 40;
constexpr int kScalingRounds = 3;
constexpr size_t kScale = 16;
constexpr double kMiB = 1024.0 * 1024.0;

// The peak is the process's high-water mark and never falls, so the difference of two calls shows
// only growth beyond all earlier use.
double PeakMemoryMiB()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters));
    return static_cast<double>(counters.PeakWorkingSetSize) / kMiB;
}

// A printer of its own for each figure, so that no figure inherits another's settings.
struct PlainPrinter
{
    PlainPrinter(const Bench& bench, const wchar_t* name)
        : printer(bench.driver, name, bench.sink.Port(), PrinterSettings{})
        , port(bench.dll, printer, false)
    {
    }
    explicit operator bool() const { return printer && port; }

    // The port is built from the printer, so the printer must stay declared first; the port is
    // then also destroyed first.
    BenchPrinter printer;
    BenchPort port;
};

// The yardstick for PrintTimed: the same reset, write size, wait for the job's end and check, but
// with the data sent by BareSend instead of a port, so that the two times can be set against each
// other.
std::optional<double> BareTimed(const Bench& bench, const BYTE* data, size_t size,
                                const Expected& expected, const char* what, Report& report)
{
    bench.sink.Reset();
    const Stopwatch watch;
    const bool sent = BareSend(bench.sink.Port(), data, size, kWriteBytes) &&
                      bench.sink.WaitForJobEnd(expected.bytes, kSinkWaitMs);
    const double seconds = watch.Seconds();
    if (!sent)
    {
        report.Fail(std::string(what) + ": the bare send failed");
        return std::nullopt;
    }
    if (!CheckReceived(bench, expected, what, report))
        return std::nullopt;
    return seconds;
}

// One ZARP element in the print stream whose answer, the decoded bytes, goes to the printer.
std::string Base64Element(const std::vector<BYTE>& pool, size_t decodedBytes, std::string& decoded)
{
    static constexpr char Alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    decoded.assign(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(decodedBytes));
    std::string stream = "<zarp><encode in='base64'>";
    for (size_t at = 0; at + 3 <= decodedBytes; at += 3)
    {
        // Three bytes become four characters, the highest six bits first: the bytes 4D 61 6E
        // (hexadecimal) give the indexes 19, 22, 5 and 46, which are "TWFu".
        const uint32_t triple =
            (uint32_t{pool[at]} << 16) | (uint32_t{pool[at + 1]} << 8) | pool[at + 2];
        for (int shift = 18; shift >= 0; shift -= 6)
            stream += Alphabet[(triple >> shift) & 0x3F];
    }
    // The one or two bytes at the end that fill no group of three were not encoded, so they are
    // not expected either: of 262144 bytes 262143 remain, and the text needs no padding.
    decoded.resize(decodedBytes / 3 * 3);
    return stream + "</encode></zarp>";
}

// Small elements among short runs of print data, as a stream of many labels has them.
std::string SmallElements(const std::vector<BYTE>& pool, size_t count, std::string& expected)
{
    constexpr size_t PlainBytes = 32;
    std::string stream;
    expected.clear();
    for (size_t i = 0; i < count; ++i)
    {
        // The offset wraps before it reaches the last 32 bytes, so a run never reads past the
        // pool, which must be longer than PlainBytes.
        const auto* plain = reinterpret_cast<const char*>(
            pool.data() + (i * PlainBytes) % (pool.size() - PlainBytes));
        stream.append(plain, PlainBytes);
        expected.append(plain, PlainBytes);
        // YWI= is base64 for "ab", so each round adds 78 bytes to the stream and 34 to what the
        // printer should get.
        stream += "<zarp><encode in='base64'>YWI=</encode></zarp>";
        expected += "ab";
    }
    return stream;
}

} // namespace

std::vector<BYTE> RandomPrintData(size_t size, uint32_t seed)
{
    std::vector<BYTE> data(size);
    // The C++ standard fixes this generator's sequence, so a seed gives the same data on every
    // run.
    std::mt19937_64 random(seed);
    for (size_t at = 0; at < size; at += sizeof(uint64_t))
    {
        uint64_t word = random();
        // Each word gives eight bytes, lowest first. The second condition cuts the last word short
        // when the size is no multiple of eight: for 10 bytes, two come from the second word.
        for (size_t i = 0; i < sizeof(word) && at + i < size; ++i, word >>= 8)
        {
            const auto byte = static_cast<BYTE>(word);
            // '<' could open an element and ESC a command of the printer's status language.
            data[at + i] = byte == '<' || byte == 0x1B ? '_' : byte;
        }
    }
    return data;
}

void MeasureMemoryGrowth(const Bench& bench, const std::vector<BYTE>& pool, Report& report)
{
    PlainPrinter plain(bench, L"Memory");
    if (!plain)
        return report.Fail("memory: no printer");
    // A first small job sets up whatever a port keeps for its life.
    const size_t warmUp = size_t{16} << 20;
    if (!PrintTimed(bench, plain.printer, plain.port, pool.data(), warmUp,
                    Expected::Of(pool.data(), warmUp), "memory warm-up", report))
        return;
    const double before = PeakMemoryMiB();
    // The pool is written four times within one document, so a 256 MiB pool makes a job of 1 GiB
    // without the bench holding that much. The expected hash runs over the same four passes.
    if (!PrintTimed(bench, plain.printer, plain.port, pool.data(), pool.size(),
                    Expected::Of(pool.data(), pool.size(), kGigabytePasses), "memory", report,
                    kGigabytePasses))
        return;
    const double after = PeakMemoryMiB();
    Report::Note("peak working set %.1f MiB before the gigabyte job, %.1f MiB after", before,
                 after);
    report.Add("memory_growth_mib", after - before);
}

void MeasureTcpThroughput(const Bench& bench, const std::vector<BYTE>& pool, Report& report)
{
    PlainPrinter plain(bench, L"Throughput");
    if (!plain)
        return report.Fail("throughput: no printer");
    // Hashed once, ahead of the rounds; the pool must hold at least kThroughputBytes.
    const Expected expected = Expected::Of(pool.data(), kThroughputBytes);
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round)
    {
        const auto bare =
            BareTimed(bench, pool.data(), kThroughputBytes, expected, "bare send", report);
        const auto job = PrintTimed(bench, plain.printer, plain.port, pool.data(), kThroughputBytes,
                                    expected, "throughput", report);
        if (!bare || !job)
            return;
        Report::Note("throughput round %d: bare %.0f MiB/s, port %.0f MiB/s", round,
                     kThroughputBytes / kMiB / *bare, kThroughputBytes / kMiB / *job);
        // Bare time over port time: 0.20 s against 0.25 s gives 0.8, and 1 means that the port is
        // as fast as the bare send.
        ratios.push_back(*bare / *job);
    }
    report.Add("tcp_throughput_ratio", Median(ratios));
}

void MeasureSmallJobs(const Bench& bench, Report& report)
{
    PlainPrinter plain(bench, L"Small jobs");
    if (!plain)
        return report.Fail("small jobs: no printer");
    const std::vector<BYTE> job = RandomPrintData(kSmallJobBytes, 7);
    const Expected expected = Expected::Of(job.data(), job.size());
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round)
    {
        double bareSeconds = 0;
        double portSeconds = 0;
        for (int i = 0; i < kSmallJobsPerRound; ++i)
        {
            const auto bare =
                BareTimed(bench, job.data(), job.size(), expected, "small bare", report);
            const auto port = PrintTimed(bench, plain.printer, plain.port, job.data(), job.size(),
                                         expected, "small job", report);
            if (!bare || !port)
                return;
            bareSeconds += *bare;
            portSeconds += *port;
        }
        Report::Note("small jobs round %d: bare %.2f ms, port %.2f ms", round,
                     bareSeconds * 1000 / kSmallJobsPerRound,
                     portSeconds * 1000 / kSmallJobsPerRound);
        // The other way round than the throughput ratio: port time over bare time, so a higher
        // value means a costlier job. The sums of 40 jobs are divided, not the single times: 80 ms
        // against 40 ms gives 2.
        ratios.push_back(portSeconds / bareSeconds);
    }
    report.Add("small_job_ratio", Median(ratios));
}

// The cost per byte of a job at 16 times the size against one at the size, for each kind of
// print stream; the web's kinds are measured beside the web figures.
void MeasureScaling(const Bench& bench, const std::vector<BYTE>& pool, Report& report)
{
    PlainPrinter plain(bench, L"Scaling");
    if (!plain)
        return report.Fail("scaling: no printer");
    struct Case
    {
        const char* name;
        // Bytes of print data for the first two kinds, but the number of elements for the third.
        size_t size; // at one time
        std::function<std::string(size_t, std::string&)> make;
    };
    // The lambdas hold the pool by reference. Each returns the stream to send and fills its second
    // argument with what the printer should get; plain data has no markup, so there the two are
    // the same.
    const Case cases[] = {
        {"plain data", size_t{4} << 20,
         [&](size_t size, std::string& expected) {
             expected.assign(reinterpret_cast<const char*>(pool.data()), size);
             return expected;
         }},
        {"one large base64 element", size_t{256} << 10,
         [&](size_t size, std::string& expected) { return Base64Element(pool, size, expected); }},
        {"many small elements", 2048,
         [&](size_t count, std::string& expected) { return SmallElements(pool, count, expected); }},
    };
    for (const Case& scaled : cases)
    {
        std::string expectedSmall;
        std::string expectedLarge;
        const std::string small = scaled.make(scaled.size, expectedSmall);
        const std::string large = scaled.make(scaled.size * kScale, expectedLarge);
        std::vector<double> ratios;
        for (int round = 0; round < kScalingRounds; ++round)
        {
            // The streams and the expected hash are ready before PrintTimed starts its clock, so
            // building them costs the figure nothing.
            const auto one = PrintTimed(bench, plain.printer, plain.port, small,
                                        Expected::Of(expectedSmall), scaled.name, report);
            const auto sixteen = PrintTimed(bench, plain.printer, plain.port, large,
                                            Expected::Of(expectedLarge), scaled.name, report);
            if (!one || !sixteen)
                return;
            // Each time is divided by the real length of its stream, since the fixed tags leave
            // the large base64 stream slightly under 16 times the small one. A steady cost per
            // byte gives 1. With plain data, 10 ms for the small job and 2560 ms for the large one
            // would give 16, the mark of a quadratic cost.
            ratios.push_back((*sixteen / static_cast<double>(large.size())) /
                             (*one / static_cast<double>(small.size())));
        }
        Report::Note("scaling of %s: %.3f", scaled.name, Median(ratios));
        report.AddScaling(Median(ratios));
    }
}

} // namespace bench
