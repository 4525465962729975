// "/state" against a port whose monitor holds a status of the test's choosing: the properties'
// texts and formats, which of them count as a client watching the status, and the printer's
// registry switch.
#include "StatusElementFixture.h"
#include "core/base/Clock.h"
#include "core/diag/OSVersionInfo.h"
#include "core/registry/PrinterRegistry.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

std::string Get(const char* name)
{
    return std::string("<state action='get' name='") + name + "'/>";
}

class StateElement : public testsupport::StatusElementTest
{
protected:
    std::string Answer(const char* name) { return Request(Get(name)); }

    // The status-text module's text for a code, in the default language.
    std::string ModuleText(uint32_t code)
    {
        LocaleText texts(m_printer.Name(), OString(), nullptr);
        const OString text = GetStatusCodeMessage(texts, code);
        return text.IsEmpty() ? std::string() : text.GetNarrowText();
    }

    void StoreSharing(const void* data, DWORD size)
    {
        PrinterRegistry registry(m_printer.Name());
        ASSERT_EQ(registry.SetValue(OString("SECURITY:Configuration Sharing"), data, size,
                                    size == 4 ? REG_DWORD : REG_BINARY),
                  static_cast<int>(size));
    }
};

TEST_F(StateElement, ActionAndNameIgnoreLetterCaseAndAnythingElseAnswersNothing)
{
    const std::string os = GetOSVersionInfo().name.GetNarrowText();
    EXPECT_EQ(os.rfind("Windows", 0), 0u) << os;
    const char* version = m_port->GetModuleVersionText().GetNarrowText();
    ASSERT_NE(version, nullptr);
    EXPECT_STRNE(version, "");

    struct Case
    {
        std::string request;
        std::string answer;
    };
    const Case cases[] = {
        {"<state action='get' name='Monitor Version'/>", "8.0.0"},
        {"<state action='GET' name='monitor version'/>", "8.0.0"},
        {"<state action='Get' name='NEW MONITOR VERSION'/>", version},
        {"<state action='get' name='os'/>", os},
        // The answer joins the element's content.
        {"a<state action='get' name='Monitor Version'>b</state>c", "ab8.0.0c"},
        {"<state name='Monitor Version'/>", ""},
        {"<state action='' name='Monitor Version'/>", ""},
        {"<state action='set' name='Monitor Version'/>", ""},
        {"<state action='get' name='Monitor'/>", ""},
        {"<state action='get'/>", ""},
    };
    for (const auto& [request, answer] : cases)
        EXPECT_EQ(Request(request), answer) << request;
}

TEST_F(StateElement, AReadyPrinter)
{
    EXPECT_EQ(Answer("Printer Contacted"), "0");
    UseStatus(StatusOf({StatusCode::Ready}));
    const std::string ready = ModuleText(StatusCode::Ready);
    ASSERT_FALSE(ready.empty());
    EXPECT_EQ(Answer("Status"), ready);
    EXPECT_EQ(Answer("Status Code"), "00000001");
    EXPECT_EQ(Answer("Status Details"), "1," + ready + ",1");
    EXPECT_EQ(Answer("Status Severity"), "1");
    EXPECT_EQ(Answer("Status Flags 2"), "00000000");
    EXPECT_EQ(Answer("Batch Count"), "4294967295");
    EXPECT_EQ(Answer("Total Count"), "4294967295");
    EXPECT_EQ(Answer("Selected Job"), "");
    EXPECT_EQ(Answer("Printer Contacted"), "1");

    // A status without codes counts as ready, and has no details.
    UseStatus(StatusOf({}));
    EXPECT_EQ(Answer("Status Code"), "00000001");
    EXPECT_EQ(Answer("Status Details"), "");
}

TEST_F(StateElement, CountersSelectedJobAndSeverity)
{
    PrinterStatus status = StatusOf({StatusCode::Ready, 0x20005, 0x10000});
    status.batchCount = 12;
    status.totalCount = 0x80000000;
    status.secondText = MakeOStringFromUTF8("Gr\xC3\xBC\xC3\x9F"
                                            "e.zpl");
    UseStatus(status);
    EXPECT_EQ(Answer("Batch Count"), "12");
    EXPECT_EQ(Answer("Total Count"), "2147483648");
    EXPECT_EQ(Answer("Selected Job"), "Gr\xC3\xBC\xC3\x9F"
                                      "e.zpl");
    EXPECT_EQ(Answer("Status Severity"), "2");
    UseStatus(StatusOf({StatusCode::Ready, 0x20005}));
    EXPECT_EQ(Answer("Status Severity"), "3");
}

TEST_F(StateElement, StatusFlags2CollectTheBitsOfAllCodes)
{
    struct Case
    {
        PrinterStatus status;
        const char* flags;
    };
    const Case cases[] = {
        {StatusOf({4, 0x10036}), "00000202"},
        {StatusOf({0x10012, 0x1001C}), "00000100"},
        {StatusOf({8, 4, 10, 11, 0x20001, 0x10002, 0x10034, 0x20000, 0x10012, 0x10036, 0x10033}),
         "000007FF"},
        {StatusOf({StatusCode::Ready, StatusCode::CleaningDue, 0x10000, 9}), "00000000"},
    };
    for (const auto& [status, flags] : cases)
    {
        UseStatus(status);
        EXPECT_EQ(Answer("Status Flags 2"), flags);
    }
}

TEST_F(StateElement, DetailsShowEachCodeWithItsMessageAndSeverity)
{
    // An error's "[%1]" shows the whole code; a warning's plain "%1" stays; a code without a
    // message keeps its two commas. The status text fills the values instead.
    UseStatus(StatusOf({0xA1000005, 0xA2000007, StatusCode::NeverCleaned, 0x1000F}));
    EXPECT_EQ(Answer("Status Details"), "2701131781,Error [2701131781],2|"
                                        "2717908999,Warning %1,3|"
                                        "536870913,Never cleaned,1|"
                                        "65551,,2");
    EXPECT_EQ(Answer("Status"), "Error [5], Warning 7");

    // A device event names itself: through its mapped message, else its own text, unfilled.
    PrinterStatus event = StatusOf({0xC1000001, 0xC2000002});
    event.customText = MakeOStringFromUTF8("Ribbon [%1] alarm");
    event.customMessageId = 14250;
    UseStatus(event);
    EXPECT_EQ(Answer("Status Details"), "3238002689,Ribbon low,2|3254779906,Ribbon low,3");
    event.customMessageId = 0;
    UseStatus(event);
    EXPECT_EQ(Answer("Status Details"),
              "3238002689,Ribbon [%1] alarm,2|3254779906,Ribbon [%1] alarm,3");
    // Without a custom text the device event's generic message is filled like any other.
    UseStatus(StatusOf({0xC1000002}));
    EXPECT_EQ(Answer("Status Details"), "3238002690,Error [3238002690],2");

    // The texts come in the requested language, as UTF-8.
    UseStatus(StatusOf({0x10004, StatusCode::CleaningDue}));
    EXPECT_EQ(Request("<state action='get' name='Status' language='deu'/>"),
              "Papier leer, Reinigung f\xC3\xA4llig");
    EXPECT_EQ(Request("<state action='get' name='Status Details' language='deu'/>"),
              "65540,Papier leer,2|537001986,Reinigung f\xC3\xA4llig,3");
}

TEST_F(StateElement, WhileTheBidirectionalAttributeIsOffThePrinterIsNotMonitored)
{
    PrinterStatus status = StatusOf({StatusCode::Ready});
    status.batchCount = 3;
    UseStatus(status, false);
    EXPECT_EQ(Answer("Status Code"), "10000000");
    EXPECT_EQ(Answer("Status Details"), "268435456,,2");
    EXPECT_EQ(Answer("Status Severity"), "2");
    EXPECT_EQ(Answer("Batch Count"), "4294967295");
}

TEST_F(StateElement, OnlyTheStatusPropertiesStampTheClientsRead)
{
    testsupport::ManualClock clock;
    const Clock::Override useClock(clock);
    struct Case
    {
        const char* name;
        bool stamps;
    };
    const Case cases[] = {
        {"Configuration Sharing", false},
        {"Monitor Version", false},
        {"New Monitor Version", false},
        {"OS", false},
        {"Status", true},
        {"Status Code", true},
        {"Status Details", true},
        {"Status Severity", true},
        {"Batch Count", true},
        {"Total Count", true},
        {"Selected Job", true},
        {"Printer Contacted", false},
        {"Status Flags 2", true},
        {"Monitoring Supported", false},
        {"Monitoring Mode", false},
        {"Cleaning Support Only", false},
        {"No Such Property", false},
    };
    for (const auto& [name, stamps] : cases)
        EXPECT_EQ(StampsClientRead(clock, Get(name)), stamps) << name;
}

TEST_F(StateElement, WithoutAMonitorThreadNothingWaitsAndNothingIsSupported)
{
    // Each of these would wait a minute for a monitor that is still setting up.
    ASSERT_FALSE(Monitor().HasThread());
    EXPECT_EQ(Answer("Monitoring Supported"), "0");
    EXPECT_EQ(Answer("Cleaning Support Only"), "0");
    EXPECT_EQ(Answer("Status Code"), "00000001"); // the monitor's status until its first poll
}

TEST_F(StateElement, MonitoringModeAsStored)
{
    const struct
    {
        DWORD stored;
        const char* answer;
    } cases[] = {{0, "0"}, {3, "3"}, {7, "0"}};
    PrinterRegistry registry(m_printer.Name());
    for (const auto& [stored, answer] : cases)
    {
        ASSERT_EQ(registry.SetValue(OString("Settings:Status/Status Monitoring Mode"), &stored, 4,
                                    REG_DWORD),
                  4);
        m_port->RefreshDriverSettings(true);
        EXPECT_EQ(Answer("Monitoring Mode"), answer) << stored;
    }
}

TEST_F(StateElement, ConfigurationSharingIsOnUnlessOneStoredByteSaysOff)
{
    EXPECT_EQ(Answer("Configuration Sharing"), "1");
    const BYTE off = 0;
    StoreSharing(&off, 1);
    EXPECT_EQ(Answer("Configuration Sharing"), "0");
    const BYTE on = 5;
    StoreSharing(&on, 1);
    EXPECT_EQ(Answer("Configuration Sharing"), "1");
    const DWORD wideOff = 0;
    StoreSharing(&wideOff, 4);
    EXPECT_EQ(Answer("Configuration Sharing"), "1");
}

} // namespace
