// Jobs timed from the start of their document until the printer's side saw the connection end,
// and the check that the printer got exactly the bytes it should.
#pragma once

#include "BenchPort.h"
#include "Figures.h"
#include "StreamHash.h"

#include <optional>
#include <string>

namespace bench
{

// The spooler's writes in the bench's jobs.
inline constexpr size_t kWriteBytes = size_t{64} * 1024;
// Long enough for a gigabyte to drain; a job that takes longer has failed.
inline constexpr DWORD kSinkWaitMs = 120000;

struct Expected
{
    uint64_t bytes = 0;
    uint64_t hash = 0;

    static Expected Of(const void* data, size_t size, int repeat = 1)
    {
        StreamHash hash;
        for (int pass = 0; pass < repeat; ++pass)
            hash.Add(data, size);
        return {hash.Bytes(), hash.Value()};
    }
    static Expected Of(const std::string& text) { return Of(text.data(), text.size()); }
};

// True when the sink got exactly the expected bytes since its last reset; a failure otherwise.
bool CheckReceived(const Bench& bench, const Expected& expected, const char* what, Report& report);

// One job on the port; the seconds it took, or none when it failed or the bytes were wrong.
std::optional<double> PrintTimed(const Bench& bench, BenchPrinter& printer, BenchPort& port,
                                 const BYTE* data, size_t size, const Expected& expected,
                                 const char* what, Report& report, int repeat = 1);

inline std::optional<double> PrintTimed(const Bench& bench, BenchPrinter& printer, BenchPort& port,
                                        const std::string& stream, const Expected& expected,
                                        const char* what, Report& report)
{
    return PrintTimed(bench, printer, port, reinterpret_cast<const BYTE*>(stream.data()),
                      stream.size(), expected, what, report);
}

} // namespace bench
