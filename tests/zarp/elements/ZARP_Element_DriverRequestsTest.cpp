// The elements that hand their work to the driver's modules: "/smart_card" has the card encoded
// from its content, "/clock" sets the printer's clock or writes a time in the printer's
// encoding. The port serves a printer whose package holds the test family's configuration
// module, which notes what it was asked.
#include "core/base/Clock.h"
#include "core/spooler/PrinterInfo.h"
#include "portmon/PackagedPrinter.h"
#include "portmon/PortContext.h"
#include "support/RealDatesClock.h"
#include "zarp/elements/PairEncoding.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>

using testsupport::PackagedPrinter;
using testsupport::TestDrivers;

namespace
{

constexpr wchar_t kModule[] = L"Tarnvik_ConfigModule_TST.dll";

// 5 March 2024 13:45:30, a Tuesday, in the machine's local time.
class MarchClock : public testsupport::RealDatesClock
{
public:
    uint64_t Ticks() override { return ::GetTickCount64(); }
    SYSTEMTIME LocalTime() override { return {2024, 3, 2, 5, 13, 45, 30, 250}; }
    void Sleep(DWORD milliseconds) override { ::Sleep(milliseconds); }
};

class DriverRequestElements : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    DriverRequestElements()
    {
        ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_PROTOCOL", nullptr);
        m_printer.AddModule(kModule);
        m_port.ChangePrinterName(m_printer.Name());
    }
    ~DriverRequestElements() override
    {
        m_port.ClosePort();
        ReleaseThreadPrinterInfoCache();
        ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_LOG", nullptr);
    }

    void UseProtocolModule()
    {
        m_port.InitializeCustomPrinterInterface();
        ASSERT_TRUE(m_port.GetProtocolModuleState().IsReady());
        ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_LOG", nullptr);
    }

    std::string Request(const std::string& text)
    {
        ByteBuffer answer;
        m_port.HandleZARPRequest(text.c_str(), answer);
        return std::string(answer.begin(), answer.end());
    }

    // What the module noted since the last call, and forgets it.
    static std::wstring TakeModuleLog()
    {
        std::wstring log(8192, L'\0');
        log.resize(::GetEnvironmentVariableW(L"TARNVIK_CONFIG_LOG", log.data(), 8192));
        ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_LOG", nullptr);
        return log;
    }

    PackagedPrinter m_printer{L"Tarnvik Driver Requests"};
    PortContext m_port{OString("DriverRequestsPort")};
};

TEST_F(DriverRequestElements, ASmartCardsContentGoesToTheModuleAndNoFurther)
{
    UseProtocolModule();
    struct Case
    {
        const char* request;
        const char* answer;
        const wchar_t* noted; // reader, type, copies, the content in hexadecimal
    };
    const Case cases[] = {
        {"a<smart_card reader='R1' type='T'>card data</smart_card>b", "ab",
         L"card:R1|T|1|636172642064617461"},
        {"<smart_card reader='R1' type='T' copies=''>x</smart_card>", "", L"card:R1|T|1|78"},
        {"<smart_card copies='3'>x</smart_card>", "", L"card:||3|78"},
        {"<smart_card reader='Lecteur \xc3\xa9' type='\xe2\x82\xac'/>", "",
         L"card:Lecteur \u00e9|\u20ac|1|"},
    };
    for (const auto& [request, answer, noted] : cases)
    {
        EXPECT_EQ(Request(request), answer) << request;
        EXPECT_EQ(TakeModuleLog(), noted) << request;
    }
    EXPECT_FALSE(m_port.GetJobMarks().IsOutputSuppressed());
}

TEST_F(DriverRequestElements, ACardThatIsNotEncodedKeepsTheJobsLabelsFromPrinting)
{
    UseProtocolModule();
    Request("<smart_card reader='fail'>x</smart_card>");
    EXPECT_EQ(TakeModuleLog(), L"card:fail||1|78");
    EXPECT_TRUE(m_port.GetJobMarks().IsOutputSuppressed());
}

TEST_F(DriverRequestElements, ACardThatNoModuleTakesIsNotEncodedEither)
{
    // Neither the protocol module nor a status module is set up.
    EXPECT_EQ(Request("<smart_card reader='R1'>x</smart_card>"), "");
    EXPECT_TRUE(m_port.GetJobMarks().IsOutputSuppressed());
}

TEST_F(DriverRequestElements, ClockSetHandsTheModuleTheTimeAsItStands)
{
    UseProtocolModule();
    MarchClock march;
    const Clock::Override useMarch(march);
    struct Case
    {
        const char* request;
        const wchar_t* noted; // year, month, day of week, day, hour, minute, second, ms
    };
    const Case cases[] = {
        {"<clock action='set' time='now'/>", L"clock:2024-3-2-5-13-45-30-250"},
        {"<clock action='set' time='133541199300000000'/>", L"clock:2024-3-2-5-13-45-30-0"},
        {"<clock action='set' time='  +133541199300000001x'/>", L"clock:2024-3-2-5-13-45-30-0"},
        {"<clock action='set'/>", L"clock:1601-1-1-1-0-0-0-0"},
        {"<clock action='set' time='NOW'/>", L"clock:1601-1-1-1-0-0-0-0"},
        // No calendar holds a negative file time: nothing is set.
        {"<clock action='set' time='-1'/>", L""},
        {"<clock action='SET' time='now'/>", L""},
        {"<clock time='now'/>", L""},
    };
    for (const auto& [request, noted] : cases)
    {
        EXPECT_EQ(Request(std::string(request) + "kept"), "kept") << request;
        EXPECT_EQ(TakeModuleLog(), noted) << request;
    }
    EXPECT_EQ(Request("<clock action='set' time='now'>inside</clock>"), "inside");
}

TEST_F(DriverRequestElements, ClockInsertWritesTheFormattedTimeInPairs)
{
    MarchClock march;
    const Clock::Override useMarch(march);
    struct Case
    {
        std::string request;
        const char* answer;
    };
    const Case cases[] = {
        {"<clock action='insert' time='now' transform='postek-date'/>", "B49FA1"}, // 240305
        {"<clock action='insert' time='133541199300000000' format='%H%M%S' "
         "transform='postek-date'/>",
         "A9C9BA"}, // 134530
        // "03/05": the odd last character pairs with code 0, and '/' is no digit.
        {"<clock action='insert' time='now' format='%m/%d' transform='postek-date'/>", "9F929E"},
        {"<clock action='insert' time='now' transform='postek-date'>at </clock>", "at B49FA1"},
        {"<clock action='insert' time='now'>kept</clock>", "kept"},
        {"<clock action='insert' time='now' transform='POSTEK-DATE'/>", ""},
        // A format that the runtime would refuse, and one whose text is too long, insert
        // nothing; so does a time that cannot be converted.
        {"<clock action='insert' time='now' format='%Q' transform='postek-date'/>", ""},
        {"<clock action='insert' time='now' format='" + std::string(130, 'y') +
             "' transform='postek-date'/>",
         ""},
        {"<clock action='insert' time='-5' transform='postek-date'>kept</clock>", "kept"},
        {"<clock action='insert' time='9223372036854775807' transform='postek-date'/>", ""},
    };
    for (const auto& [request, answer] : cases)
        EXPECT_EQ(Request(request), answer) << request;
}

TEST(PairEncoding, EachPairOfCharactersIsOneNumberFrom156)
{
    struct Case
    {
        std::string text;
        std::string encoded;
    };
    const Case cases[] = {
        {"", ""},
        {"000042", "9C9CC6"},
        {"99", "FF"},
        {"00042", "9CA080"}, // "2" and code 0 make -28
        {"7", "B2"},
        {"\x01", "FFFFFE96"}, // below zero: the unsigned 32-bit value
        {"A0", "146"},        // 'A' is 17 past '0': 170 + 156
        {"240305", "B49FA1"},
        {"!!", "FFFFFFF7"},
    };
    for (const auto& [text, encoded] : cases)
        EXPECT_EQ(ZarpElement::PairEncode(text), encoded) << text;
}

} // namespace
