#include "support/HostileInput.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace testsupport
{

namespace
{

// OutputDebugString raises one of these before it looks for a debugger.
constexpr DWORD DebugPrintException = 0x40010006;
constexpr DWORD DebugPrintWideException = 0x4001000A;

// The exceptions that are faults of the code that raises them, not signals to a handler.
constexpr DWORD FaultCodes[] = {EXCEPTION_ACCESS_VIOLATION,      EXCEPTION_ILLEGAL_INSTRUCTION,
                                EXCEPTION_INT_DIVIDE_BY_ZERO,    EXCEPTION_INT_OVERFLOW,
                                EXCEPTION_ARRAY_BOUNDS_EXCEEDED, EXCEPTION_STACK_OVERFLOW,
                                EXCEPTION_DATATYPE_MISALIGNMENT, EXCEPTION_PRIV_INSTRUCTION};

// What every frame's report holds, whatever the exception.
constexpr std::string_view FrameReportMark = "Caught in [";

uint64_t EnvironmentNumber(const char* name, uint64_t fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

} // namespace

HostileRun HostileRun::FromEnvironment(const char* test, uint64_t defaultCount)
{
    HostileRun run;
    run.seed =
        static_cast<uint32_t>(EnvironmentNumber("TARNVIK_HOSTILE_SEED", std::random_device{}()));
    run.count = EnvironmentNumber("TARNVIK_HOSTILE_INPUTS", defaultCount);
    if (const char* one = std::getenv("TARNVIK_HOSTILE_INPUT"); one != nullptr && *one != '\0')
    {
        run.first = std::strtoull(one, nullptr, 10);
        run.count = 1;
    }
    std::printf("%s: seed %u, inputs %llu to %llu (TARNVIK_HOSTILE_SEED replays, "
                "TARNVIK_HOSTILE_INPUT runs one)\n",
                test, run.seed, static_cast<unsigned long long>(run.first),
                static_cast<unsigned long long>(run.first + run.count - 1));
    std::fflush(stdout);
    return run;
}

std::mt19937 HostileRun::InputRandom(uint64_t index) const
{
    std::seed_seq sequence{seed, static_cast<uint32_t>(index), static_cast<uint32_t>(index >> 32)};
    return std::mt19937(sequence);
}

std::string Mutator::Number()
{
    static constexpr std::string_view Numbers[] = {"0",
                                                   "-1",
                                                   "1",
                                                   "2147483647",
                                                   "2147483648",
                                                   "-2147483648",
                                                   "4294967295",
                                                   "4294967296",
                                                   "18446744073709551615",
                                                   "18446744073709551616",
                                                   "99999999999999999999999",
                                                   "0x7FFFFFFF",
                                                   "+9",
                                                   " 7",
                                                   "1e9",
                                                   "00000000",
                                                   "FFFFFFFF",
                                                   "-0"};
    return std::string(Numbers[Below(std::size(Numbers))]);
}

std::string Mutator::Mutate(std::string text, int rounds)
{
    for (int round = 0; round < rounds; ++round)
    {
        const size_t at = Below(text.size() + 1);
        switch (Below(10))
        {
        case 0: // a byte changed
            if (at < text.size())
                text[at] = static_cast<char>(Below(256));
            break;
        case 1: // a byte put in
            text.insert(at, 1, static_cast<char>(Below(256)));
            break;
        case 2: // a piece taken out
            text.erase(at, Below(std::min<size_t>(text.size() - at, 64) + 1));
            break;
        case 3: // a piece repeated
            if (at < text.size())
            {
                const std::string piece = text.substr(at, Below(64) + 1);
                const size_t times = OneIn(8) ? Below(200) + 1 : 1;
                for (size_t i = 0; i < times && text.size() < MaxLength; ++i)
                    text.insert(at, piece);
            }
            break;
        case 4: // a piece moved elsewhere
            if (at < text.size())
            {
                const std::string piece = text.substr(at, Below(64) + 1);
                text.erase(at, piece.size());
                text.insert(Below(text.size() + 1), piece);
            }
            break;
        case 5: // cut off
            text.resize(at);
            break;
        case 6: // a number that overflows where a number stood, or anywhere
        {
            const size_t digit = text.find_first_of("0123456789", at);
            if (digit != std::string::npos)
            {
                const size_t end = text.find_first_not_of("0123456789", digit);
                text.replace(digit, (end == std::string::npos ? text.size() : end) - digit,
                             Number());
            }
            else
                text.insert(at, Number());
            break;
        }
        case 7: // a long run of one byte
            text.insert(at, Below(2000) + 1, OneIn(2) ? 'A' : static_cast<char>(Below(256)));
            break;
        default: // a token of the language
            if (!m_tokens.empty())
                text.insert(at, m_tokens[Below(m_tokens.size())]);
            break;
        }
        if (text.size() > MaxLength)
            text.resize(MaxLength);
    }
    return text;
}

std::string Mutator::Compose(std::span<const std::string_view> samples, int pieces)
{
    std::string text;
    for (int i = 0; i < pieces; ++i)
    {
        const std::string sample(samples[Below(samples.size())]);
        text += OneIn(3) ? Mutate(sample, static_cast<int>(Below(3)) + 1) : sample;
    }
    return Mutate(text, static_cast<int>(Below(6)));
}

void BoundSleeps(std::string& text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c); });
    if (lower.find("sleep") == std::string::npos)
        return;
    std::string bounded;
    bool inDigits = false;
    for (const char c : text)
    {
        const bool digit = c >= '0' && c <= '9';
        if (!digit || !inDigits)
            bounded += c;
        inDigits = digit;
    }
    text = std::move(bounded);
}

FaultWatch::FaultWatch(HMODULE module)
{
    const std::lock_guard lock(s_lock);
    s_seen.clear();
    s_moduleBase = reinterpret_cast<uintptr_t>(module);
    s_moduleEnd = s_moduleBase;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    if (module != nullptr)
    {
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
            reinterpret_cast<const BYTE*>(module) + dos->e_lfanew);
        s_moduleEnd = s_moduleBase + nt->OptionalHeader.SizeOfImage;
    }
    m_handler = ::AddVectoredExceptionHandler(1, &Look);
}

FaultWatch::~FaultWatch()
{
    ::RemoveVectoredExceptionHandler(m_handler);
}

std::string FaultWatch::Take()
{
    const std::lock_guard lock(s_lock);
    return std::exchange(s_seen, std::string());
}

LONG CALLBACK FaultWatch::Look(EXCEPTION_POINTERS* pointers)
{
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    std::string seen;
    if (record.ExceptionCode == DebugPrintException && record.NumberParameters >= 2)
    {
        // The first word is the text's length with its NUL, the second its address.
        const auto* text = reinterpret_cast<const char*>( // NOLINT(performance-no-int-to-ptr)
            record.ExceptionInformation[1]);
        const std::string_view line(
            text, record.ExceptionInformation[0] > 0 ? record.ExceptionInformation[0] - 1 : 0);
        if (line.find(FrameReportMark) != std::string_view::npos)
            seen = std::string(line);
    }
    else if (record.ExceptionCode == DebugPrintWideException && record.NumberParameters >= 4)
    {
        const auto* text = reinterpret_cast<const char*>( // NOLINT(performance-no-int-to-ptr)
            record.ExceptionInformation[3]);
        const std::string_view line(
            text, record.ExceptionInformation[2] > 0 ? record.ExceptionInformation[2] - 1 : 0);
        if (line.find(FrameReportMark) != std::string_view::npos)
            seen = std::string(line);
    }
    else if (std::find(std::begin(FaultCodes), std::end(FaultCodes), record.ExceptionCode) !=
             std::end(FaultCodes))
    {
        const auto address = reinterpret_cast<uintptr_t>(record.ExceptionAddress);
        char line[128];
        if (address >= s_moduleBase && address < s_moduleEnd)
            std::snprintf(line, sizeof line, "fault 0x%08lX at the DLL's offset 0x%llX\n",
                          record.ExceptionCode,
                          static_cast<unsigned long long>(address - s_moduleBase));
        else
            std::snprintf(line, sizeof line, "fault 0x%08lX at 0x%llX, outside the DLL\n",
                          record.ExceptionCode, static_cast<unsigned long long>(address));
        seen = line;
    }
    if (!seen.empty())
    {
        const std::lock_guard lock(s_lock);
        if (s_seen.size() < 16384)
            s_seen += seen;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

InputWatchdog::InputWatchdog()
    : m_thread([this] { Watch(); })
{
    std::signal(SIGABRT, &OnAbort);
}

InputWatchdog::~InputWatchdog()
{
    std::signal(SIGABRT, SIG_DFL);
    {
        const std::lock_guard lock(s_lock);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void InputWatchdog::Begin(std::string name)
{
    {
        const std::lock_guard lock(s_lock);
        s_current = std::move(name);
        m_running = true;
        ++m_generation;
    }
    m_changed.notify_all();
}

void InputWatchdog::End()
{
    {
        const std::lock_guard lock(s_lock);
        m_running = false;
    }
    m_changed.notify_all();
}

void InputWatchdog::Watch()
{
    std::unique_lock lock(s_lock);
    while (!m_stop)
    {
        if (!m_running)
        {
            m_changed.wait(lock, [this] { return m_stop || m_running; });
            continue;
        }
        const uint64_t generation = m_generation;
        if (m_changed.wait_for(lock, Limit,
                               [&] { return m_stop || !m_running || m_generation != generation; }))
            continue;
        std::printf("HANG: %s ran for more than %lld s\n", s_current.c_str(),
                    static_cast<long long>(Limit.count()));
        std::fflush(stdout);
        ::TerminateProcess(::GetCurrentProcess(), 3);
    }
}

void InputWatchdog::OnAbort(int)
{
    // No lock: the thread that aborts may hold it, and the process ends here anyway.
    std::printf("ABORT: %s ended the process\n", s_current.c_str());
    std::fflush(stdout);
    std::_Exit(3);
}

} // namespace testsupport
