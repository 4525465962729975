// The figures of the web interface: requests per second on one and on four of the host's
// threads, and how the cost per byte of a form POST and of a settings export holds as they grow.
#include "BenchPort.h"
#include "Figures.h"
#include "Measure.h"

#include <algorithm>
#include <string>
#include <thread>

namespace bench
{
namespace
{

constexpr int kRounds = 3;
constexpr int kRequestsPerThread = 2000;
constexpr size_t kScale = 16;
constexpr size_t kFormBytes = size_t{64} << 10;
constexpr size_t kSettingValues = 256;
// The printer's settings key that the export's size grows in.
constexpr wchar_t kSettingsKey[] = L"Bench Settings";

// A printer with its port open, whose elements the web's "/zarp" requests run on.
struct WebPrinter
{
    explicit WebPrinter(const Bench& bench)
        : printer(bench.driver, L"Web", bench.sink.Port(), PrinterSettings{})
        , port(bench.dll, printer, false)
        , web(bench.dll)
        , name(UrlEncoded(Narrow(printer.Name())))
    {
    }
    explicit operator bool() const { return printer && port && web; }

    std::string Get(const std::string& zarp) const
    {
        return web.Exchange("GET /zarp?printer=" + name + "&zarp=" + UrlEncoded(zarp) +
                            " HTTP/1.1\r\n\r\n");
    }
    std::string Post(const std::string& zarp) const
    {
        const std::string body = "printer=" + name + "&zarp=" + UrlEncoded(zarp);
        return web.Exchange("POST /zarp HTTP/1.1\r\nContent-Type: "
                            "application/x-www-form-urlencoded\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body);
    }

    BenchPrinter printer;
    BenchPort port;
    WebServer web;
    std::string name; // as a request names it
};

constexpr char kSmallRequest[] = "<encode out='hex'>ab</encode>";
constexpr char kSmallAnswer[] = "6162";

// The requests of threads at once, each its own sequence; true when every answer was right.
bool RunRequests(const WebPrinter& web, int threads, double& seconds)
{
    std::vector<std::thread> workers;
    workers.reserve(static_cast<size_t>(threads));
    std::vector<char> right(static_cast<size_t>(threads), 0);
    const Stopwatch watch;
    for (int t = 0; t < threads; ++t)
    {
        workers.emplace_back([&, t] {
            bool all = true;
            for (int i = 0; i < kRequestsPerThread && all; ++i)
                all = ResponseBody(web.Get(kSmallRequest)).starts_with(kSmallAnswer);
            right[t] = all ? 1 : 0;
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    seconds = watch.Seconds();
    return std::find(right.begin(), right.end(), 0) == right.end();
}

std::string Hex(const std::string& bytes)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string hex;
    for (const char c : bytes)
    {
        hex += Digits[static_cast<unsigned char>(c) >> 4];
        hex += Digits[static_cast<unsigned char>(c) & 0xF];
    }
    return hex;
}

std::string FormText(size_t size)
{
    std::string text;
    for (size_t i = 0; text.size() < size; ++i)
        text += static_cast<char>('a' + (i * 7) % 26);
    return text;
}

// The seconds per byte of a form POST whose text is hex-encoded into its answer.
std::optional<double> PostCost(const WebPrinter& web, const std::string& text, Report& report)
{
    const std::string zarp = "<encode out='hex'>" + text + "</encode>";
    const Stopwatch watch;
    const std::string response = web.Post(zarp);
    const double seconds = watch.Seconds();
    if (!ResponseBody(response).starts_with(Hex(text)))
    {
        report.Fail("form POST: a wrong answer of " + std::to_string(response.size()) + " bytes");
        return std::nullopt;
    }
    return seconds / static_cast<double>(zarp.size());
}

bool FillSettings(BenchPrinter& printer, size_t values)
{
    for (size_t i = 0; i < values; ++i)
    {
        const std::wstring name = L"Value " + std::to_wstring(i);
        if (!printer.SetText(kSettingsKey, name.c_str(),
                             L"a setting's text of some length " + name))
            return false;
    }
    return true;
}

// The seconds per byte of an export of every settings key of the printer.
std::optional<double> ExportCost(const WebPrinter& web, size_t values, Report& report)
{
    const Stopwatch watch;
    const std::string body = ResponseBody(web.Get("<settings action='request'></settings>"));
    const double seconds = watch.Seconds();
    const std::string last = "\"Value " + std::to_string(values - 1) + "\"=";
    if (body.find(last) == std::string::npos)
    {
        report.Fail("settings export: " + std::to_string(body.size()) + " bytes without " + last);
        return std::nullopt;
    }
    return seconds / static_cast<double>(body.size());
}

} // namespace

void MeasureWebRequests(const Bench& bench, Report& report)
{
    WebPrinter web(bench);
    if (!web)
        return report.Fail("web: no printer or server");
    for (const int threads : {1, 4})
    {
        std::vector<double> rates;
        for (int round = 0; round < kRounds; ++round)
        {
            double seconds = 0;
            if (!RunRequests(web, threads, seconds))
                return report.Fail("web: a wrong answer");
            rates.push_back(threads * kRequestsPerThread / seconds);
        }
        report.Add(threads == 1 ? "web_requests_per_second_1_thread"
                                : "web_requests_per_second_4_threads",
                   Median(rates));
    }
}

void MeasureWebScaling(const Bench& bench, Report& report)
{
    WebPrinter web(bench);
    if (!web)
        return report.Fail("web: no printer or server");
    std::vector<double> ratios;
    const std::string small = FormText(kFormBytes);
    const std::string large = FormText(kFormBytes * kScale);
    for (int round = 0; round < kRounds; ++round)
    {
        const auto one = PostCost(web, small, report);
        const auto sixteen = PostCost(web, large, report);
        if (!one || !sixteen)
            return;
        ratios.push_back(*sixteen / *one);
    }
    Report::Note("scaling of a form POST: %.3f", Median(ratios));
    report.AddScaling(Median(ratios));

    // The small export's rounds first: the large one's values stay in the key.
    std::vector<double> costs[2];
    for (const size_t scale : {size_t{1}, kScale})
    {
        if (!FillSettings(web.printer, kSettingValues * scale))
            return report.Fail("settings export: the settings could not be written");
        for (int round = 0; round < kRounds; ++round)
        {
            const auto cost = ExportCost(web, kSettingValues * scale, report);
            if (!cost)
                return;
            costs[scale == 1 ? 0 : 1].push_back(*cost);
        }
    }
    const double exportRatio = Median(costs[1]) / Median(costs[0]);
    Report::Note("scaling of a settings export: %.3f", exportRatio);
    report.AddScaling(exportRatio);
}

} // namespace bench
