// "/serial" in a request document of a port: the number's text as the attributes shape it, its
// encoding for the printer, and the generator that the first daily element gives the port.
#include "zarp/elements/ZARP_Element_Serial.h"
#include "core/log/EventLogFixture.h"
#include "core/registry/PrinterRegistry.h"
#include "core/spooler/TestPrinters.h"
#include "core/strings/Codecs.h"
#include "portmon/PortContext.h"
#include "zarp/elements/DigitPairs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using testsupport::TestDrivers;

namespace
{

TEST(DigitPairs, EachPairOfCharactersBecomesOneHexadecimalNumber)
{
    const std::pair<const char*, const char*> cases[] = {
        {"000042", "9C9CC6"}, {"00042", "9CA080"}, // '2' with code 0: 20 - 48 + 156
        {"7", "B2"},          {"99", "FF"},        {"240305", "B49FA1"}, {"", ""},
        {"!!", "FFFFFFF7"}, // below "00": a negative number written as 32 bits
    };
    for (const auto& [text, encoded] : cases)
        EXPECT_EQ(ZarpElement::EncodeDigitPairs(text), encoded) << text;
}

class SerialElement : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    SerialElement() { m_port->ChangePrinterName(m_printer); }

    // Today's state after job 5; the port has no job, so it goes on from the stored end.
    void StoreSerialEnd(DWORD end)
    {
        PrinterRegistry registry(m_printer);
        ASSERT_TRUE(registry.SetString(OString("SETTINGS:SerialNumber/System Time"),
                                       FileTimeText(m_clock.localTime)));
        const DWORD previousJobId = 5;
        ASSERT_EQ(registry.SetValue(OString("SETTINGS:SerialNumber/Prev Job Id"), &previousJobId,
                                    sizeof previousJobId, REG_DWORD),
                  4);
        ASSERT_EQ(registry.SetValue(OString("SETTINGS:SerialNumber/Serial End"), &end, sizeof end,
                                    REG_DWORD),
                  4);
    }

    std::string Request(const std::string& text)
    {
        ByteBuffer answer;
        m_port->HandleZARPRequest(text.c_str(), answer);
        return std::string(answer.begin(), answer.end());
    }

    testsupport::ManualClock m_clock;
    Clock::Override m_clockOverride{m_clock};
    testsupport::TestPrinters m_printers;
    OString m_printer = m_printers.Add(L"Serial Element", L"FILE:");
    std::shared_ptr<PortContext> m_port = std::make_shared<PortContext>(L"ZARPSERIAL:");
};

TEST_F(SerialElement, TheAttributesShapeTheTextThatIsEncoded)
{
    StoreSerialEnd(42);
    struct Case
    {
        const char* request; // draws the next number, from 42 on
        const char* answer;
    };
    const Case cases[] = {
        {"<serial transform='postek-serial'/>", "9C9CC6"},                        // 000042
        {"<serial/>", ""},                                                        // 43 drawn
        {"<serial transform='postek-serial' digits='5'/>", "9CA094"},             // 00044
        {"<serial transform='postek-serial' padding='false'/>", "C9"},            // 45
        {"<serial transform='postek-serial' padding='FALSE' digits='9'/>", "CA"}, // 46
        {"<serial transform='postek-serial' padding='0'/>", "CB"},                // 47
        {"<serial transform='postek-serial' padding='no'/>", "9C9CCC"},           // 000048
        {"<serial transform='postek-serial' digits='0'/>", "CD"},                 // 49
        {"<serial transform='postek-serial' digits='-3'/>", "CE"},                // 50
        {"<serial transform='postek-serial' digits='3'/>", "A176"},               // 051
        {"<serial transform='postek-serial' digits=' +7x'/>", "9C9CA180"},        // 0000052
        {"<serial transform='POSTEK-SERIAL'/>", ""},                              // 53 drawn
        {"<serial transform='postek-serial' digits=''/>", "9C9CD2"},              // 000054
        {"<serial transform='postek-serial' reset='weekly'/>", "9C9CD3"},         // not read now
        {"<serial transform='postek-serial'>A</serial>", "A9C9CD4"},              // after content
    };
    for (const auto& [request, answer] : cases)
        EXPECT_EQ(Request(request), answer) << request;
}

TEST_F(SerialElement, OnlyADailyResetGivesThePortItsGenerator)
{
    StoreSerialEnd(42);
    for (const char* reset : {"weekly", "DAILY", ""})
    {
        EXPECT_EQ(Request(std::string("<serial transform='postek-serial' reset='") + reset + "'/>"),
                  "")
            << reset;
        EXPECT_EQ(m_port->GetSerialGenerator(), nullptr) << reset;
    }
    EXPECT_EQ(Request("<serial transform='postek-serial' reset='daily'/>"), "9C9CC6");
    const auto generator = m_port->GetSerialGenerator();
    ASSERT_NE(generator, nullptr);
    EXPECT_EQ(Request("<serial transform='postek-serial'/>"), "9C9CC7");
    EXPECT_EQ(m_port->GetSerialGenerator(), generator);

    // Another printer's numbers are its own: the port drops the generator with the old name.
    m_port->ChangePrinterName(m_printers.Add(L"Serial Element Other", L"FILE:"));
    EXPECT_EQ(m_port->GetSerialGenerator(), nullptr);
    EXPECT_EQ(Request("<serial transform='postek-serial' padding='false'/>"), "76"); // 1
}

TEST_F(SerialElement, WithoutAPortNothingIsInserted)
{
    ZARP_Document document;
    ByteBuffer answer;
    document.SetDefaultHandler(&PortContext::CollectZARPOutput, &answer);
    document.AddHandler("/serial", &ZARP_Element_Serial::Handle, nullptr);
    const std::string text = "<zarp><serial transform='postek-serial'/>.</zarp>";
    document.Parse(text.data(), static_cast<int32_t>(text.size()));
    EXPECT_EQ(std::string(answer.begin(), answer.end()), ".");
}

} // namespace
