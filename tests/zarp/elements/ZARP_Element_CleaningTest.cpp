// "/cleaning" against a port whose monitor holds a status of the test's choosing: the cleaning
// state as a number, a count and a text, the trace it leaves for a debugger, the monitor told of
// changed settings, and a cleaning recorded in the printer's odometer.
#include "StatusElementFixture.h"
#include "core/base/Clock.h"
#include "core/registry/PrinterRegistry.h"
#include "core/spooler/Printer.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winspool.h>

#include <mutex>
#include <string>
#include <vector>

namespace
{

// OutputDebugStringA raises this before it looks for a debugger; the handler sees the text.
constexpr DWORD DebugPrintException = 0x40010006;

// The lines that the test's own thread writes to the debugger while the object lives.
class DebuggerLines
{
public:
    DebuggerLines()
        : m_handler(::AddVectoredExceptionHandler(1, &Record))
    {
        const std::lock_guard lock(s_lock);
        s_thread = ::GetCurrentThreadId();
        s_lines.clear();
    }
    ~DebuggerLines() { ::RemoveVectoredExceptionHandler(m_handler); }
    DebuggerLines(const DebuggerLines&) = delete;
    DebuggerLines& operator=(const DebuggerLines&) = delete;

    // The lines of the element; Wine's own traces of the same thread are left out.
    std::vector<std::string> Take()
    {
        const std::lock_guard lock(s_lock);
        std::vector<std::string> lines;
        for (const std::string& line : s_lines)
        {
            if (line.rfind("ZARP_Element_Cleaning", 0) == 0)
                lines.push_back(line);
        }
        s_lines.clear();
        return lines;
    }

private:
    static LONG CALLBACK Record(EXCEPTION_POINTERS* pointers)
    {
        const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
        if (record.ExceptionCode == DebugPrintException && record.NumberParameters >= 2 &&
            ::GetCurrentThreadId() == s_thread)
        {
            const auto length = static_cast<size_t>(record.ExceptionInformation[0]);
            // The exception's second word is the text's address.
            const auto* text = reinterpret_cast<const char*>( // NOLINT(performance-no-int-to-ptr)
                record.ExceptionInformation[1]);
            const std::lock_guard lock(s_lock);
            s_lines.emplace_back(text, length > 0 ? length - 1 : 0); // without its NUL
        }
        return EXCEPTION_CONTINUE_SEARCH;
    }

    static inline std::mutex s_lock;
    static inline DWORD s_thread = 0;
    static inline std::vector<std::string> s_lines;
    PVOID m_handler;
};

std::string Cleaning(const char* action, const char* name)
{
    return std::string("<cleaning action='") + action + "' name='" + name + "'/>";
}

class CleaningElement : public testsupport::StatusElementTest
{
protected:
    std::string Get(const char* name) { return Request(Cleaning("get", name)); }

    DWORD TallyDword(const wchar_t* value) const
    {
        const Printer printer = testsupport::TestPrinters::OpenForAdministration(m_printer.Name());
        DWORD number = 0xFFFFFFFF;
        DWORD type = 0;
        DWORD needed = 0;
        ::GetPrinterDataExW(printer.Handle(), L"Tallyport", value, &type,
                            reinterpret_cast<BYTE*>(&number), sizeof number, &needed);
        return number;
    }
};

TEST_F(CleaningElement, StatusIsTheNumberOfTheLastCleaningCode)
{
    struct Case
    {
        PrinterStatus status;
        const char* number;
    };
    const Case cases[] = {
        {StatusOf({StatusCode::Ready}), "0"},
        {StatusOf({StatusCode::NeverCleaned, StatusCode::Cleaned}), "1"},
        {StatusOf({StatusCode::Ready, StatusCode::CleaningDue}), "2"},
        {StatusOf({StatusCode::CommunicationError, StatusCode::NeverCleaned}), "3"},
        {StatusOf({StatusCode::CleaningDue, StatusCode::CleaningReported}), "2"},
        {StatusOf({}), "0"},
    };
    for (const auto& [status, number] : cases)
    {
        UseStatus(status);
        EXPECT_EQ(Get("status"), number);
    }
}

TEST_F(CleaningElement, CountSinceCleanedIsSignedCounter1)
{
    PrinterStatus status = StatusOf({StatusCode::Ready, StatusCode::CleaningDue});
    EXPECT_EQ(status.counter1, PrinterStatus::NotReported);
    UseStatus(status);
    EXPECT_EQ(Get("count since cleaned"), "-1");
    status.counter1 = 100;
    UseStatus(status);
    EXPECT_EQ(Get("count since cleaned"), "100");
}

TEST_F(CleaningElement, MessageHoldsOnlyTheCleaningTexts)
{
    UseStatus(StatusOf({StatusCode::Ready, StatusCode::CleaningDue}));
    EXPECT_EQ(Get("message"), "Cleaning due");
    UseStatus(StatusOf({0x10003, StatusCode::NeverCleaned, StatusCode::Cleaned}));
    EXPECT_EQ(Get("message"), "Never cleaned, Cleaned");
    UseStatus(StatusOf({StatusCode::Ready}));
    EXPECT_EQ(Get("message"), "");
    UseStatus(StatusOf({StatusCode::CleaningDue}));
    EXPECT_EQ(Request("<cleaning action='get' name='message' language='deu'/>"),
              "Reinigung f\xC3\xA4llig");
}

TEST_F(CleaningElement, ActionsAndNamesAreExactAndEveryOtherGetIsTraced)
{
    UseStatus(StatusOf({StatusCode::Ready, StatusCode::Cleaned}));
    DebuggerLines debugger;
    struct Case
    {
        const char* action;
        const char* name;
        const char* answer;
        const char* trace; // null: none
    };
    const Case cases[] = {
        {"get", "message", "Cleaned", nullptr},
        {"get", "status", "1", "ZARP_Element_Cleaning action: get name:status\n"},
        {"get", "supports cleaning features", "0",
         "ZARP_Element_Cleaning action: get name:supports cleaning features\n"},
        {"get", "Status", "", "ZARP_Element_Cleaning action: get name:Status\n"},
        {"get", "", "", "ZARP_Element_Cleaning action: get name:\n"},
        {"Get", "status", "", nullptr},
        {"GET", "message", "", nullptr},
        {"invalidate", "status", "", nullptr},
        {"notify", "status", "", nullptr},
        {"", "status", "", nullptr},
    };
    for (const auto& [action, name, answer, trace] : cases)
    {
        EXPECT_EQ(Request(Cleaning(action, name)), answer) << action << " " << name;
        const std::vector<std::string> expected =
            trace != nullptr ? std::vector<std::string>{trace} : std::vector<std::string>{};
        EXPECT_EQ(debugger.Take(), expected) << action << " " << name;
    }
}

TEST_F(CleaningElement, ReadingTheStateStampsTheClientsReadButAskingForSupportDoesNot)
{
    testsupport::ManualClock clock;
    const Clock::Override useClock(clock);
    const struct
    {
        const char* name;
        bool stamps;
    } cases[] = {
        {"message", true},
        {"count since cleaned", true},
        {"status", true},
        {"supports cleaning features", false}, // and it answers at once without a thread
        {"anything", false},
    };
    for (const auto& [name, stamps] : cases)
        EXPECT_EQ(StampsClientRead(clock, Cleaning("get", name)), stamps) << name;
}

TEST_F(CleaningElement, InvalidatingTwiceBeforeTheNextTurnMakesOneReload)
{
    EXPECT_TRUE(Monitor().CheckSettingsChanged()); // the first turn always loads
    EXPECT_FALSE(Monitor().CheckSettingsChanged());

    PrinterRegistry registry(m_printer.Name());
    const DWORD count = 50;
    ASSERT_EQ(registry.SetValue(OString("Settings:Cleaning/Reminder Count"), &count, 4, REG_DWORD),
              4);
    Request(Cleaning("invalidate", "Cleaning Settings"));
    Request(Cleaning("Invalidate", "cleaning settings"));
    EXPECT_FALSE(Monitor().CheckSettingsChanged());
    EXPECT_EQ(Monitor().GetCleaningSettings().reminderCount.value, 1u);

    EXPECT_EQ(Request(Cleaning("invalidate", "cleaning settings")), "");
    Request(Cleaning("invalidate", "cleaning settings"));
    EXPECT_TRUE(Monitor().CheckSettingsChanged());
    EXPECT_EQ(Monitor().GetCleaningSettings().reminderCount.value, 50u);
    EXPECT_FALSE(Monitor().CheckSettingsChanged());
}

TEST_F(CleaningElement, CleaningPerformedMarksThePrintersOdometer)
{
    {
        const Printer printer = testsupport::TestPrinters::OpenForAdministration(m_printer.Name());
        DWORD pages = 321;
        double distance = 12.5;
        ASSERT_EQ(::SetPrinterDataExW(printer.Handle(), L"Tallyport", L"Odometer Pages", REG_DWORD,
                                      reinterpret_cast<BYTE*>(&pages), 4),
                  static_cast<DWORD>(ERROR_SUCCESS));
        ASSERT_EQ(::SetPrinterDataExW(printer.Handle(), L"Tallyport", L"Odometer Distance",
                                      REG_BINARY, reinterpret_cast<BYTE*>(&distance), 8),
                  static_cast<DWORD>(ERROR_SUCCESS));
    }
    EXPECT_EQ(Request(Cleaning("notify", "Cleaning Performed")), "");
    EXPECT_NE(TallyDword(L"Odometer Has Been Cleaned"), 1u);

    EXPECT_EQ(Request(Cleaning("notify", "cleaning performed")), "");
    EXPECT_EQ(TallyDword(L"Odometer Has Been Cleaned"), 1u);
    EXPECT_EQ(TallyDword(L"Odometer Last Cleaning Page Count"), 321u);
    EXPECT_EQ(TallyDword(L"Odometer Pages"), 321u);
}

} // namespace
