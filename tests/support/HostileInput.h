// Hostile input for the built DLL: texts made by mutating well-formed samples, each input named
// by the run's seed and its index so that one input can be replayed alone, and the two ways in
// which the process shows that the DLL faulted: an exception frame's report, which every frame
// also writes to the debugger, and a hardware fault or trap seen before any handler takes it.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testsupport
{

// Where a run starts and how far it goes. TARNVIK_HOSTILE_SEED replays a run,
// TARNVIK_HOSTILE_INPUTS sets its length and TARNVIK_HOSTILE_INPUT runs one input of it alone.
struct HostileRun
{
    uint32_t seed = 0;
    uint64_t first = 0;
    uint64_t count = 0;

    static HostileRun FromEnvironment(const char* test, uint64_t defaultCount);
    // The generator of one input: the same seed and index give the same input.
    std::mt19937 InputRandom(uint64_t index) const;
};

// Mutates texts in the ways that break parsers: bytes flipped, inserted and removed, tokens of
// the languages involved put anywhere, pieces repeated, moved, cut off, and numbers that
// overflow.
class Mutator
{
public:
    Mutator(std::mt19937& random, std::span<const std::string_view> tokens)
        : m_random(random)
        , m_tokens(tokens)
    {
    }

    std::string Mutate(std::string text, int rounds);
    // Samples joined, each mutated or not, then the whole mutated once more.
    std::string Compose(std::span<const std::string_view> samples, int pieces);

    size_t Below(size_t bound)
    {
        return std::uniform_int_distribution<size_t>(0, bound - 1)(m_random);
    }
    bool OneIn(size_t n) { return Below(n) == 0; }

    static constexpr size_t MaxLength = 8192;

private:
    std::string Number();

    std::mt19937& m_random;
    std::span<const std::string_view> m_tokens;
};

// A text that asks for sleeps asks only for short ones: every run of digits in it is cut to one
// digit, so an input's "/sleep" elements wait a few milliseconds each at most.
void BoundSleeps(std::string& text);

// What the DLL reported as caught or faulted on any thread of the process while the object
// lives. Installed ahead of every other vectored handler, it only looks.
class FaultWatch
{
public:
    explicit FaultWatch(HMODULE module);
    ~FaultWatch();
    FaultWatch(const FaultWatch&) = delete;
    FaultWatch& operator=(const FaultWatch&) = delete;

    // What was seen since the last call: the frames' reports and the faults, with the offset in
    // the DLL of each fault (for addr2line on the built DLL); empty when nothing was.
    std::string Take();

private:
    static LONG CALLBACK Look(EXCEPTION_POINTERS* pointers);

    static inline std::mutex s_lock;
    static inline std::string s_seen;
    static inline uintptr_t s_moduleBase = 0;
    static inline uintptr_t s_moduleEnd = 0;
    PVOID m_handler;
};

// Names the input that hangs or ends the process, since the runner would only see silence or an
// exit: one that runs past the limit fails the run and ends the process, and one that ends it
// through abort (a library assertion, or a trap where no exception may leave) is named before
// it goes.
class InputWatchdog
{
public:
    InputWatchdog();
    ~InputWatchdog();
    InputWatchdog(const InputWatchdog&) = delete;
    InputWatchdog& operator=(const InputWatchdog&) = delete;

    void Begin(std::string name);
    void End();

    static constexpr std::chrono::seconds Limit{90};

private:
    void Watch();
    static void OnAbort(int);

    static inline std::mutex s_lock;
    static inline std::string s_current;
    std::condition_variable m_changed;
    bool m_running = false;
    bool m_stop = false;
    uint64_t m_generation = 0;
    std::thread m_thread;
};

} // namespace testsupport
