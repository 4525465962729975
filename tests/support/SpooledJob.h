// Jobs as the spooler hands them to a port through the exports: random print data with ZARP
// elements among them, and the bytes the printer must receive for it; buffers cut anywhere, and
// after a refused write the same buffer offered again.
#pragma once

#include "core/spooler/Printer.h"
#include "core/spooler/TestPrinters.h"
#include "support/TestModule.h"

#include <gmock/gmock.h>

#include <windows.h>
#include <winsplp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>

namespace testsupport
{

using OpenPortExExport = BOOL(WINAPI*)(HANDLE, HANDLE, LPWSTR, LPWSTR, HANDLE*, MONITOR2*);
using StartDocPortExport = BOOL(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD, BYTE*);
using WritePortExport = BOOL(WINAPI*)(HANDLE, BYTE*, DWORD, DWORD*);
using EndDocPortExport = BOOL(WINAPI*)(HANDLE);
using ClosePortExport = BOOL(WINAPI*)(HANDLE);
using GetPrinterDataFromPortExport = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, void*, DWORD, void*,
                                                   DWORD, DWORD*);

// The port calls of a job, as the host finds them in the loaded module.
struct PortExports
{
    explicit PortExports(const LoadedModule& module)
        : open(module.Export<OpenPortExExport>("PMIE_OpenPortEx"))
        , startDoc(module.Export<StartDocPortExport>("PMIE_StartDocPort"))
        , write(module.Export<WritePortExport>("PMIE_WritePort"))
        , endDoc(module.Export<EndDocPortExport>("PMIE_EndDocPort"))
        , close(module.Export<ClosePortExport>("PMIE_ClosePort"))
        , getData(module.Export<GetPrinterDataFromPortExport>("PMIE_GetPrinterDataFromPort"))
    {
    }

    bool AllFound() const { return open && startDoc && write && endDoc && close && getData; }

    OpenPortExExport open;
    StartDocPortExport startDoc;
    WritePortExport write;
    EndDocPortExport endDoc;
    ClosePortExport close;
    GetPrinterDataFromPortExport getData;
};

// A job and the bytes that the printer must receive for it.
struct Job
{
    std::string stream;
    std::string expected;

    void Plain(const std::string& text)
    {
        stream += text;
        expected += text;
    }
    void Markup(const std::string& markup, const std::string& output)
    {
        stream += markup;
        expected += output;
    }
};

// Print data with the bytes that trouble a parser: '<' that opens no element, and beginnings
// of the root tag that break off, but never the root tag itself nor a printer command.
inline std::string RandomPlain(std::mt19937& random, size_t length)
{
    static constexpr const char* Traps[] = {"<", "<z", "<za", "<zar", "<zarq", "<<za", ">", "&"};
    std::string text;
    while (text.size() < length)
    {
        if (std::uniform_int_distribution<int>(0, 15)(random) == 0)
        {
            text += Traps[std::uniform_int_distribution<size_t>(0, std::size(Traps) - 1)(random)];
            continue;
        }
        char byte = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
        if (byte == '<')
            byte = '_';
        text += byte;
    }
    // A trap followed by the right random bytes would be a root tag after all.
    for (size_t at = text.find("<zarp"); at != std::string::npos; at = text.find("<zarp", at))
        text[at + 4] = 'q';
    // Nor may random bytes form the simulated printer's own commands (ESC '?' and a letter),
    // which it takes out of the data it receives, as a printer does.
    for (size_t at = text.find("\x1B?"); at != std::string::npos; at = text.find("\x1B?", at))
        text[at + 1] = '_';
    // A trap at the end must not join the next piece into the root tag.
    return text + "_";
}

inline Job RandomJob(std::mt19937& random)
{
    Job job;
    const int pieces = std::uniform_int_distribution<int>(4, 12)(random);
    for (int i = 0; i < pieces; ++i)
    {
        switch (std::uniform_int_distribution<int>(0, 3)(random))
        {
        case 0:
            job.Markup("<zarp>a<page quantity='1'/>b</zarp>", "ab");
            break;
        case 1:
            job.Markup("<zarp><packet>packet-" + std::to_string(i) + "</packet></zarp>",
                       "packet-" + std::to_string(i));
            break;
        case 2:
            job.Markup("<zarp>x&lt;y</zarp>", "x<y");
            break;
        default:
            break;
        }
        job.Plain(RandomPlain(random, std::uniform_int_distribution<size_t>(0, 3000)(random)));
    }
    // The start of a root tag that the job never completes is print data too.
    job.Plain("<zar");
    return job;
}

// The first seed of a run, printed so that the variable can replay a run that failed.
inline uint32_t FirstSeed(const char* test, const char* replayVariable)
{
    const char* replay = std::getenv(replayVariable);
    const uint32_t seed = replay != nullptr
                              ? static_cast<uint32_t>(std::strtoul(replay, nullptr, 10))
                              : std::random_device{}();
    std::printf("%s seeds from %u (%s replays)\n", test, seed, replayVariable);
    return seed;
}

// The spooler's side: buffers cut anywhere; after TRUE the bytes behind the written count
// come next, after FALSE the same buffer comes again.
inline void Spool(WritePortExport write, HANDLE port, const std::string& stream,
                  std::mt19937& random, size_t maxCut)
{
    size_t position = 0;
    size_t cut = 0;
    bool again = false;
    int calls = 0;
    while (position < stream.size())
    {
        ASSERT_LT(++calls, 200000) << "the port stopped taking data at " << position;
        if (!again)
            cut = std::uniform_int_distribution<size_t>(
                1, std::min(maxCut, stream.size() - position))(random);
        DWORD written = 0xDEADBEEF;
        auto* bytes = reinterpret_cast<BYTE*>(const_cast<char*>(stream.data() + position));
        const BOOL ok = write(port, bytes, static_cast<DWORD>(cut), &written);
        again = !ok;
        if (!ok)
            continue;
        ASSERT_LE(written, cut);
        position += written;
    }
}

// One job from its start to its end, its data offered until the port has taken all.
inline void PrintWholeJob(const PortExports& exports, HANDLE port, const OString& printerName,
                          DWORD jobId, const std::string& data)
{
    DOC_INFO_1W info{const_cast<wchar_t*>(L"label run"), nullptr, const_cast<wchar_t*>(L"RAW")};
    ASSERT_TRUE(exports.startDoc(port, const_cast<wchar_t*>(printerName.GetWideText()), jobId, 1,
                                 reinterpret_cast<BYTE*>(&info)));
    size_t position = 0;
    for (int calls = 0; position < data.size(); ++calls)
    {
        ASSERT_LT(calls, 1000) << "the port stopped taking data at " << position;
        DWORD written = 0;
        auto* bytes = reinterpret_cast<BYTE*>(const_cast<char*>(data.data() + position));
        if (exports.write(port, bytes, static_cast<DWORD>(data.size() - position), &written))
            position += written;
    }
    EXPECT_TRUE(exports.endDoc(port));
}

// The port waits for the driver's data before it makes its connection.
inline void MarkDriverDataInitialized(const OString& printerName)
{
    const Printer printer = TestPrinters::OpenForAdministration(printerName);
    ASSERT_TRUE(printer);
    BYTE initialized = 1;
    ASSERT_EQ(::SetPrinterDataW(printer.Handle(), const_cast<wchar_t*>(L"Driver Data Initialized"),
                                REG_BINARY, &initialized, 1),
              static_cast<DWORD>(ERROR_SUCCESS));
}

} // namespace testsupport
