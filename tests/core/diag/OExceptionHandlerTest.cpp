#include "core/diag/OExceptionHandler.h"

#include "DiagTestSupport.h"
#include "core/diag/OMiniDump.h"
#include "support/TestModule.h"

#include <gmock/gmock.h>

#include <mutex>
#include <stdexcept>
#include <string>

namespace
{

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The system's message for the code as a report writes it, without its line end; empty when
// the system has none.
std::string TextOf(const OException& e)
{
    std::string text = e.GetText() != nullptr ? e.GetText() : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::string SystemMessage(DWORD code)
{
    return TextOf(OException(static_cast<int>(code), nullptr, nullptr));
}

volatile int* volatile g_nowhere = nullptr;
volatile int g_zero = 0;

class DriverModule
{
public:
    DriverModule()
        : m_module(L"DriverModuleFixture.dll")
    {
    }
    int Divide(int dividend, int divisor) const
    {
        return m_module.Export<int(WINAPI*)(int, int)>("FixtureDivide")(dividend, divisor);
    }

private:
    testsupport::LoadedModule m_module;
};

// Each test that faults gets a minute of its own, so that its dump is not held back by the
// previous test's; the files the process's dump writer leaves are removed again.
class ExceptionFrameTest : public diagtest::ReportTest
{
protected:
    void SetUp() override
    {
        // Each fixture starts its clock afresh; the process's dump writer remembers its last dump.
        clock.Advance(120000 * ++s_tests);
        m_dumpsBefore = Dumps();
    }
    void TearDown() override
    {
        for (const std::wstring& name : Dumps())
        {
            if (std::find(m_dumpsBefore.begin(), m_dumpsBefore.end(), name) == m_dumpsBefore.end())
                ::DeleteFileW((std::wstring(OMiniDump::Instance().GetDumpFolder()) + name).c_str());
        }
    }

    static std::vector<std::wstring> Dumps()
    {
        return diagtest::DumpFiles(OMiniDump::Instance().GetDumpFolder().GetWideText());
    }

    size_t NewDumps() const { return Dumps().size() - m_dumpsBefore.size(); }

    static inline uint64_t s_tests = 0;
    std::vector<std::wstring> m_dumpsBefore;
};

TEST_F(ExceptionFrameTest, AHardwareFaultReturnsTheFailureWithTheMappedCodeAReportAndADump)
{
    OExceptionHandler frame("PMIE_WritePort");
    frame.SetEventLog(NewLog());
    std::mutex portLock;
    const BOOL result = RunInExceptionFrame(frame, FALSE, [&] {
        const std::lock_guard hold(portLock);
        return *g_nowhere + TRUE;
    });
    EXPECT_EQ(result, FALSE);
    EXPECT_EQ(::GetLastError(), DWORD{487});
    EXPECT_EQ(frame.GetEventLog(), nullptr); // released at the end
    EXPECT_TRUE(portLock.try_lock());
    portLock.unlock();

    const auto events = Texts();
    ASSERT_FALSE(events.empty());
    EXPECT_THAT(events.front(), HasSubstr("Error: " + SystemMessage(487)));
    EXPECT_THAT(events.front(), HasSubstr("Caught in [PMIE_WritePort] \r\n"));
    EXPECT_THAT(events.back(), HasSubstr("Successfully created dump file:"));
    EXPECT_EQ(NewDumps(), 1u);

    // The frame's next call works.
    EXPECT_EQ(RunInExceptionFrame(frame, FALSE, [] { return TRUE; }), TRUE);
}

TEST_F(ExceptionFrameTest, ADivisionByZeroInADriverModuleWithoutUnwindTablesIsReportedLikeOurOwn)
{
    const DriverModule module;
    OExceptionHandler frame("StatusMonitorThread");
    std::mutex lock;
    const int result = RunInExceptionFrame(frame, -1, [&] {
        const std::lock_guard hold(lock);
        return CallForeignCode([&] { return module.Divide(1, g_zero); });
    });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(::GetLastError(), DWORD{1359});
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
    EXPECT_EQ(NewDumps(), 1u); // without a log, the dump is still written
    EXPECT_EQ(RunInExceptionFrame(
                  frame, -1, [&] { return CallForeignCode([&] { return module.Divide(84, 2); }); }),
              42);
}

TEST_F(ExceptionFrameTest, EveryExceptionTypeIsCaughtReportedAndGivesItsCode)
{
    const struct
    {
        const char* name;
        std::function<void()> raise;
        DWORD lastError;
        std::string text;
    } cases[] = {
        {"OException", [] { throw OException(ERROR_FILE_NOT_FOUND, "no such file", nullptr); },
         ERROR_FILE_NOT_FOUND, "Error: no such file \r\n"},
        {"OException code 0", [] { throw OException(0, nullptr, nullptr); }, 1359,
         "Error: " + SystemMessage(1359)},
        {"bad_alloc", [] { throw std::bad_alloc(); }, 14, "Error: " + SystemMessage(14)},
        {"CMemoryException", [] { throw static_cast<CMemoryException*>(nullptr); }, 14,
         "Error: " + SystemMessage(14)},
        {"OStdException", [] { throw OStdException{"driver said no"}; }, 1359,
         "Error: driver said no \r\n"},
        {"runtime_error", [] { throw std::runtime_error("escaped the library"); }, 1359,
         "Error: escaped the library \r\n"},
        {"int", [] { throw 7; }, 1359, "Error: " + SystemMessage(1359)},
    };
    for (const auto& c : cases)
    {
        const size_t before = Texts().size();
        OExceptionHandler frame("WSIE_HandleServerRequest");
        frame.SetEventLog(NewLog());
        ::SetLastError(0);
        EXPECT_EQ(RunInExceptionFrame(frame, 0,
                                      [&] {
                                          c.raise();
                                          return 1;
                                      }),
                  0)
            << c.name;
        EXPECT_EQ(::GetLastError(), c.lastError) << c.name;
        const auto texts = Texts();
        ASSERT_EQ(texts.size(), before + 1) << c.name; // no dump: none of these is a fault
        EXPECT_THAT(texts.back(), HasSubstr(c.text)) << c.name;
    }
    EXPECT_EQ(NewDumps(), 0u);
}

// A frame whose own report fails, as when the memory for its texts has run out.
class FailingReport : public OExceptionHandler
{
public:
    using OExceptionHandler::OExceptionHandler;
    void Handle(const OException&) override
    {
        if (faults)
            (void)*g_nowhere;
        throw std::bad_alloc();
    }
    bool faults = false;
};

TEST_F(ExceptionFrameTest, NothingLeavesTheFrameWhenTheReportItselfFails)
{
    for (const bool faults : {false, true})
    {
        FailingReport frame("PMIE_ReadPort");
        frame.faults = faults;
        EXPECT_EQ(RunInExceptionFrame(
                      frame, FALSE,
                      [&]() -> BOOL { throw OException(ERROR_NOT_READY, nullptr, nullptr); }),
                  FALSE);
        EXPECT_EQ(::GetLastError(), DWORD{ERROR_NOT_READY});
    }
}

TEST_F(ExceptionFrameTest, AFrameLeavesTheLastErrorOfASuccessfulCallAlone)
{
    ::SetLastError(ERROR_MORE_DATA);
    OExceptionHandler frame("PMIE_GetPrinterDataFromPort");
    frame.SetEventLog(NewLog());
    EXPECT_EQ(RunInExceptionFrame(frame, FALSE, [] { return TRUE; }), TRUE);
    EXPECT_EQ(::GetLastError(), DWORD{ERROR_MORE_DATA});
}

// Each level keeps a page of its own on the stack, so that the overflow comes quickly.
volatile int g_depthLimit = 1 << 30; // never reached: the stack ends first

__attribute__((noinline)) int Recurse(int depth)
{
    volatile char page[4096];
    page[0] = static_cast<char>(depth);
    return depth < g_depthLimit ? Recurse(depth + 1) + page[0] : 0;
}

struct Sentinel
{
    bool& destroyed;
    ~Sentinel() { destroyed = true; }
};

// Two overflows on one thread, each inside the frame's body.
struct OverflowRun
{
    std::shared_ptr<OEventLog> log;
    bool destroyed[2] = {};
    int result[2] = {};
    DWORD lastError[2] = {};
};

// On a thread of its own with a small stack, so that the overflow neither takes long nor uses up
// the test program's main stack.
constexpr SIZE_T kSmallStack = SIZE_T{256} * 1024;

DWORD WINAPI OverflowTwiceInAFrame(void* argument)
{
    auto& run = *static_cast<OverflowRun*>(argument);
    OExceptionHandler frame("StatusMonitorThread");
    for (int round = 0; round < 2; ++round)
    {
        frame.SetEventLog(run.log);
        run.result[round] = RunInExceptionFrame(frame, -1, [&] {
            const Sentinel sentinel{run.destroyed[round]};
            return Recurse(0);
        });
        run.lastError[round] = ::GetLastError();
    }
    return 0;
}

TEST_F(ExceptionFrameTest, AStackOverflowIsReportedAndTheThreadCanOverflowAgain)
{
    OverflowRun run{NewLog()};
    const UniqueKernelHandle thread(::CreateThread(nullptr, kSmallStack, &OverflowTwiceInAFrame,
                                                   &run, STACK_SIZE_PARAM_IS_A_RESERVATION,
                                                   nullptr));
    ASSERT_TRUE(thread);
    ASSERT_EQ(::WaitForSingleObject(thread.get(), INFINITE), WAIT_OBJECT_0);
    // The second overflow needs the guard page that the first used up: without a new one it
    // would have ended the process.
    for (int round = 0; round < 2; ++round)
    {
        EXPECT_EQ(run.result[round], -1) << round;
        EXPECT_EQ(run.lastError[round], DWORD{1001}) << round;
        // The stack has no room to unwind from: the fault is taken straight back to the frame,
        // and what lies between is dropped without its destructors.
        EXPECT_FALSE(run.destroyed[round]) << round;
    }
    const auto texts = Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_THAT(texts.front(), HasSubstr("Error: " + SystemMessage(1001)));
    EXPECT_THAT(texts.front(), HasSubstr("Caught in [StatusMonitorThread] \r\n"));
    EXPECT_EQ(NewDumps(), 1u) << ::testing::PrintToString(texts); // the second: within the minute
}

TEST(OExceptionHandler, AnInnerFrameRestoresTheOuterFramesTranslator)
{
    EXPECT_EQ(SetFaultTranslator(nullptr), nullptr);
    {
        OExceptionHandler outer("outer");
        {
            OExceptionHandler inner("inner");
        }
        EXPECT_EQ(SetFaultTranslator(&TranslateStructuredException), &TranslateStructuredException);
    }
    EXPECT_EQ(SetFaultTranslator(nullptr), nullptr);
}

TEST(OExceptionHandler, StructuredExceptionsMapByTheTable)
{
    const struct
    {
        DWORD exception;
        int code;
        const char* text; // null: the system's message
    } cases[] = {
        {0xC0000005, 487, nullptr},
        {0xC0000006, 487, nullptr},
        {0x80000002, 487, nullptr},
        {0xC000001D, 1359, "Illegal instruction."},
        {0xC000008D, 1359, "Floating point error."},
        {0xC0000090, 1359, "Floating point error."},
        {0xC0000093, 1359, "Floating point error."},
        {0xC0000094, 1359, "Division by zero."},
        {0xC0000095, 534, nullptr},
        {0xC00000FD, 1001, nullptr},
        {0xC0000096, 1287, nullptr}, // privileged instruction
        {0xC000008C, 1287, nullptr}, // array bounds, just below the floating-point range
        {1359, 1287, nullptr},       // 1359 without the stop record
    };
    for (const auto& c : cases)
    {
        diagtest::FakeFault fault(c.exception);
        try
        {
            TranslateStructuredException(0, &fault.pointers);
        }
        catch (const OException& e)
        {
            EXPECT_EQ(e.GetCode(), c.code) << std::hex << c.exception;
            EXPECT_EQ(TextOf(e),
                      c.text != nullptr ? c.text : SystemMessage(static_cast<DWORD>(c.code)))
                << std::hex << c.exception;
            EXPECT_EQ(e.GetPointers(), &fault.pointers);
        }
    }
}

TEST(OExceptionHandler, AStopRaisedThroughTheStopRecordNamesItsPlace)
{
    OStopRecord& stop = GetStopRecord();
    stop.line = 12;
    lstrcpynA(stop.function, "PortContext::EndDoc", OStopRecord::NameSize);
    lstrcpynA(stop.file, "PortDocuments.cpp", OStopRecord::NameSize);
    lstrcpynA(stop.text, "  \r\n", OStopRecord::TextSize);
    diagtest::FakeFault fault(1359);
    fault.record.NumberParameters = 1;
    fault.record.ExceptionInformation[0] = reinterpret_cast<ULONG_PTR>(&stop);
    try
    {
        TranslateStructuredException(0, &fault.pointers);
        FAIL() << "the translator returned";
    }
    catch (const OException& e)
    {
        EXPECT_EQ(e.GetCode(), StopCode);
        const OExceptionHandler frame("PMIE_EndDocPort");
        // The text is blanks only: reported as empty.
        EXPECT_EQ(frame.EventLogText(e),
                  "Error:  \r\n"
                  "Function: PortContext::EndDoc in PortDocuments.cpp (12)\r\n"
                  "Caught in [PMIE_EndDocPort] \r\n");
        EXPECT_THAT(frame.StandardErrorText(e),
                    StartsWith("+++ tarnvik_tests.exe exception: \r\nFunction: "));
    }
}

} // namespace
