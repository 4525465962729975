#include "core/diag/FaultGuard.h"

#include "core/base/UniqueHandle.h"

#include "support/TestModule.h"

#include <gmock/gmock.h>

#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace
{

struct TranslatedFault
{
    DWORD code;
    const EXCEPTION_POINTERS* pointers;
};

[[noreturn]] void ThrowTranslatedFault(unsigned int code, EXCEPTION_POINTERS* pointers)
{
    throw TranslatedFault{code, pointers};
}

// The translator of an exception frame, for the life of the object.
class TranslatorScope
{
public:
    TranslatorScope() noexcept
        : m_previous(SetFaultTranslator(&ThrowTranslatedFault))
    {
    }
    ~TranslatorScope() { SetFaultTranslator(m_previous); }
    TranslatorScope(const TranslatorScope&) = delete;
    TranslatorScope& operator=(const TranslatorScope&) = delete;

private:
    FaultTranslator m_previous;
};

// Opaque to the optimiser, so that the faults below happen at run time.
volatile int* volatile g_nowhere = nullptr;
volatile int g_zero = 0;

int ReadNowhere()
{
    return *g_nowhere;
}

volatile int g_quotient = 0; // keeps the division, whose result nobody reads

int DivideByZero()
{
    g_quotient = 7 / g_zero;
    return g_quotient;
}

struct Sentinel
{
    bool& destroyed;
    ~Sentinel() { destroyed = true; }
};

// A frame's guard with its capture, and the fault that left it.
class GuardedFrame
{
public:
    template <typename Function>
    std::optional<TranslatedFault> Run(Function&& function)
    {
        try
        {
            FaultGuard(m_capture).Run(function);
        }
        catch (const TranslatedFault& fault)
        {
            return fault;
        }
        return std::nullopt;
    }

    const FaultCapture& Capture() const { return m_capture; }

private:
    TranslatorScope m_translator;
    FaultCapture m_capture{};
};

class DriverModule
{
public:
    DriverModule()
        : m_module(L"DriverModuleFixture.dll")
    {
    }

    int ReadAddress(const volatile int* address) const
    {
        return m_module.Export<int(WINAPI*)(const volatile int*)>("FixtureReadAddress")(address);
    }
    int Divide(int dividend, int divisor) const
    {
        return m_module.Export<int(WINAPI*)(int, int)>("FixtureDivide")(dividend, divisor);
    }
    int CallBack(int(WINAPI* callback)(void*), void* context) const
    {
        return m_module.Export<int(WINAPI*)(int(WINAPI*)(void*), void*)>("FixtureCallBack")(
            callback, context);
    }
    // True when the system's dispatcher finds unwind data for the export's code.
    bool HasUnwindTable([[maybe_unused]] const char* name) const
    {
#if defined(_WIN64)
        DWORD64 imageBase = 0;
        return ::RtlLookupFunctionEntry(reinterpret_cast<DWORD64>(m_module.Export<void*>(name)),
                                        &imageBase, nullptr) != nullptr;
#else
        // Each module registers its DWARF tables with its own copy of the runtime, so ours
        // would never find the module's (the fixture is built without them all the same).
        return false;
#endif
    }
    bool Contains(const void* address) const
    {
        const auto base = reinterpret_cast<const char*>(m_module.Get());
        const auto header = reinterpret_cast<const IMAGE_NT_HEADERS*>(
            base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
        const auto at = static_cast<const char*>(address);
        return at >= base && at < base + header->OptionalHeader.SizeOfImage;
    }

private:
    testsupport::LoadedModule m_module;
};

// Runs the call inside the frame while the body holds a lock and an object of its own, and
// checks that the call faulted with the code and that the fault released both.
void ExpectFaultReleasesTheBody(GuardedFrame& frame, const std::function<void()>& call, DWORD code,
                                const char* name)
{
    std::mutex lock;
    bool destroyed = false;
    const auto fault = frame.Run([&] {
        const std::lock_guard hold(lock);
        const Sentinel sentinel{destroyed};
        call();
    });
    ASSERT_TRUE(fault.has_value()) << name;
    EXPECT_EQ(fault->code, code) << name;
    EXPECT_EQ(fault->pointers, &frame.Capture().pointers) << name;
    EXPECT_EQ(frame.Capture().record.ExceptionCode, code) << name;
    EXPECT_TRUE(destroyed) << name;
    EXPECT_TRUE(lock.try_lock()) << name;
    lock.unlock();
}

TEST(FaultGuard, FaultsInOwnCodeUnwindOwnFramesAndReleaseTheirLocks)
{
    GuardedFrame frame;
    ExpectFaultReleasesTheBody(
        frame, [] { (void)ReadNowhere(); }, EXCEPTION_ACCESS_VIOLATION, "access violation");
    ExpectFaultReleasesTheBody(
        frame, [] { (void)DivideByZero(); }, EXCEPTION_INT_DIVIDE_BY_ZERO, "division by zero");
    int value = 0;
    EXPECT_FALSE(frame.Run([&] { value = 42; }).has_value());
    EXPECT_EQ(value, 42);
}

TEST(FaultGuard, FaultsInAModuleWithoutUnwindTablesLeaveFromTheForeignCall)
{
    const DriverModule module;
    // Otherwise the stand-in proves nothing.
    for (const char* name : {"FixtureReadAddress", "FixtureDivide", "FixtureCallBack"})
        ASSERT_FALSE(module.HasUnwindTable(name)) << name;
    GuardedFrame frame;
    ExpectFaultReleasesTheBody(
        frame, [&] { (void)CallForeignCode([&] { return module.ReadAddress(g_nowhere); }); },
        EXCEPTION_ACCESS_VIOLATION, "access violation");
    EXPECT_TRUE(module.Contains(frame.Capture().record.ExceptionAddress));
    ExpectFaultReleasesTheBody(
        frame, [&] { (void)CallForeignCode([&] { return module.Divide(7, g_zero); }); },
        EXCEPTION_INT_DIVIDE_BY_ZERO, "division by zero");
    EXPECT_TRUE(module.Contains(frame.Capture().record.ExceptionAddress));

    int value = 0;
    EXPECT_FALSE(frame.Run([&] { value = CallForeignCode([&] { return module.Divide(84, 2); }); })
                     .has_value());
    EXPECT_EQ(value, 42);
    static const int answer = 42;
    EXPECT_EQ(CallForeignCode([&] { return module.ReadAddress(&answer); }), 42);
}

int WINAPI DivideByZeroCallback(void* /*context*/)
{
    return DivideByZero();
}

TEST(FaultGuard, AFaultBelowForeignFramesWithoutTheirOwnGuardIsStillTakenByTheFrame)
{
    const DriverModule module;
    GuardedFrame frame;
    const auto direct = frame.Run([&] { (void)module.ReadAddress(g_nowhere); });
    ASSERT_TRUE(direct.has_value());
    EXPECT_EQ(direct->code, EXCEPTION_ACCESS_VIOLATION);

    // Our callback faults below the module's frames: they cannot be unwound, so the fault
    // leaves from the foreign call around them.
    bool destroyed = false;
    const auto callback = frame.Run([&] {
        const Sentinel sentinel{destroyed};
        (void)CallForeignCode([&] { return module.CallBack(&DivideByZeroCallback, nullptr); });
    });
    ASSERT_TRUE(callback.has_value());
    EXPECT_EQ(callback->code, EXCEPTION_INT_DIVIDE_BY_ZERO);
    EXPECT_TRUE(destroyed);
}

void* g_reserved = nullptr;

LONG WINAPI CommitReservedPage(EXCEPTION_POINTERS* pointers)
{
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    if (record.ExceptionCode != EXCEPTION_ACCESS_VIOLATION ||
        record.ExceptionInformation[1] != reinterpret_cast<ULONG_PTR>(g_reserved))
        return EXCEPTION_CONTINUE_SEARCH;
    ::VirtualAlloc(g_reserved, 0x1000, MEM_COMMIT, PAGE_READWRITE);
    *static_cast<int*>(g_reserved) = 5;
    return EXCEPTION_CONTINUE_EXECUTION;
}

TEST(FaultGuard, FaultsThatOtherCodeHandlesAreLeftToIt)
{
    GuardedFrame frame;
    // The system's own pointer checks catch their faults below the guard.
    BOOL bad = FALSE;
    EXPECT_FALSE(
        frame.Run([&] { bad = ::IsBadReadPtr(const_cast<int*>(g_nowhere), 4); }).has_value());
    EXPECT_TRUE(bad);

    // A vectored handler of other code looks first and mends the fault: it commits the
    // reserved page that the read touched, and the read runs again.
    g_reserved = ::VirtualAlloc(nullptr, 0x10000, MEM_RESERVE, PAGE_READWRITE);
    ASSERT_NE(g_reserved, nullptr);
    const PVOID handler = ::AddVectoredExceptionHandler(1, &CommitReservedPage);
    int value = 0;
    const auto fault = frame.Run([&] { value = *static_cast<volatile int*>(g_reserved); });
    ::RemoveVectoredExceptionHandler(handler);
    ::VirtualFree(g_reserved, 0, MEM_RELEASE);
    EXPECT_FALSE(fault.has_value());
    EXPECT_EQ(value, 5);
}

TEST(FaultGuard, AnInnerFrameLeavesTheOuterFramesTranslationInForce)
{
    GuardedFrame outer;
    std::optional<TranslatedFault> inner;
    const auto fault = outer.Run([&] {
        GuardedFrame nested;
        inner = nested.Run(&DivideByZero);
        (void)ReadNowhere();
    });
    ASSERT_TRUE(inner.has_value());
    EXPECT_EQ(inner->code, EXCEPTION_INT_DIVIDE_BY_ZERO);
    ASSERT_TRUE(fault.has_value());
    EXPECT_EQ(fault->code, EXCEPTION_ACCESS_VIOLATION);
}

TEST(FaultGuard, ExceptionsOfTheBodyPassUnchanged)
{
    GuardedFrame frame;
    EXPECT_THROW(frame.Run([] { throw std::runtime_error("not a fault"); }), std::runtime_error);
    EXPECT_FALSE(frame.Run([] {}).has_value());
}

// A thread without a frame: the fault goes on to the process's unhandled-exception filter,
// which here ends the thread with a code of its own.
constexpr DWORD kLeftAloneExitCode = 0x1eff;

[[noreturn]] void ExitLeftAloneThread()
{
    ::ExitThread(kLeftAloneExitCode);
}

LONG WINAPI EndThreadOnFault(EXCEPTION_POINTERS* pointers)
{
#if defined(_WIN64)
    pointers->ContextRecord->Rip = reinterpret_cast<DWORD64>(&ExitLeftAloneThread);
    pointers->ContextRecord->Rsp = (pointers->ContextRecord->Rsp & ~DWORD64{15}) - 8;
#else
    pointers->ContextRecord->Eip = reinterpret_cast<DWORD>(&ExitLeftAloneThread);
#endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

struct FramelessWork
{
    const DriverModule* module;
    bool returned = false;
};

DWORD WINAPI CallModuleWithoutFrame(void* argument)
{
    auto& work = *static_cast<FramelessWork*>(argument);
    (void)CallForeignCode([&] { return work.module->ReadAddress(g_nowhere); });
    work.returned = true;
    return 0;
}

TEST(FaultGuard, AThreadWithoutAFrameIsLeftAlone)
{
    const DriverModule module;
    const LPTOP_LEVEL_EXCEPTION_FILTER previous = ::SetUnhandledExceptionFilter(&EndThreadOnFault);
    FramelessWork work{&module};
    const UniqueKernelHandle thread(
        ::CreateThread(nullptr, 0, &CallModuleWithoutFrame, &work, 0, nullptr));
    ASSERT_TRUE(thread);
    ASSERT_EQ(::WaitForSingleObject(thread.get(), INFINITE), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    ::GetExitCodeThread(thread.get(), &exitCode);
    ::SetUnhandledExceptionFilter(previous);
    EXPECT_EQ(exitCode, kLeftAloneExitCode);
    EXPECT_FALSE(work.returned);
}

} // namespace

namespace
{

// Each level keeps a page of its own on the stack, so that the overflow comes quickly.
volatile int g_depthLimit = 1 << 30; // never reached: the stack ends first

__attribute__((noinline)) int Recurse(int depth)
{
    volatile char page[4096];
    page[0] = static_cast<char>(depth);
    return depth < g_depthLimit ? Recurse(depth + 1) + page[0] : 0;
}

TEST(FaultGuard, AStackOverflowIsTakenBackToTheGuard)
{
    GuardedFrame frame;
    for (int round = 0; round < 2; ++round)
    {
        const auto fault = frame.Run([] { (void)Recurse(0); });
        ASSERT_TRUE(fault.has_value()) << round;
        EXPECT_EQ(fault->code, EXCEPTION_STACK_OVERFLOW) << round;
    }
}

} // namespace
