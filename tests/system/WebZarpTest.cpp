// "/zarp" requests through the web exports of the built DLL, against a port that the host has
// opened for a printer: found by printer or by share, asked by GET or by form POST; refused
// with 400 when there is no port or no text; the persist flag; text and binary answers; a
// repeated transaction that runs once; and requests of any bytes at all, each answered with a
// well-formed response.
#include "SimHostPort.h"
#include "core/spooler/TestPrinters.h"
#include "support/SpooledJob.h"
#include "support/TestModule.h"
#include "support/WebServerCalls.h"
#include "zarp/elements/ZARP_Element_MacAddress.h"

#include <gmock/gmock.h>

#include <windows.h>
#include <winsplp.h>

#include <random>
#include <string>
#include <string_view>

using testsupport::HttpAnswer;
using testsupport::LoadedModule;
using testsupport::TestDrivers;
using testsupport::TestPrinters;
using testsupport::UrlEncoded;
using testsupport::WebExports;

namespace
{

using namespace std::string_literals;

// What "/encode" publishes, so that a test can see whether a request ran.
constexpr char EncodedSizeVariable[] = "encode_size_in";

struct ZarpQuery
{
    std::string printer;
    std::string share;
    std::string zarp;
    std::string transactId;
    std::string persist;
    bool hasTransactId = false;

    // The query string, or a form body: only the parameters that are set.
    std::string Encoded() const
    {
        std::string query;
        const auto add = [&](const char* name, const std::string& value, bool present) {
            if (present)
                query += (query.empty() ? "" : "&") + std::string(name) + "=" + UrlEncoded(value);
        };
        add("printer", printer, !printer.empty());
        add("share", share, !share.empty());
        add("zarp", zarp, !zarp.empty());
        add("transactid", transactId, hasTransactId);
        add("persist", persist, !persist.empty());
        return query;
    }
};

class WebZarpTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    void SetUp() override
    {
        ASSERT_NE(m_dll.Get(), nullptr) << "LoadLibrary failed with " << ::GetLastError();
        ASSERT_TRUE(m_ports.AllFound());
        ASSERT_TRUE(m_web.AllFound());
        m_printer = m_printers.Add(L"Web Zarp", m_portName.c_str());
        ASSERT_TRUE(TestPrinters::Share(m_printer, m_shareName.c_str()));
        testsupport::MarkDriverDataInitialized(m_printer);
        // No read entry point: the port runs without a status-monitor thread.
        m_host.Remove(&MONITOR2::pfnReadPort);
        ASSERT_TRUE(m_ports.open(nullptr, m_host.MonitorHandle(), m_portName.data(),
                                 const_cast<wchar_t*>(m_printer.GetWideText()), &m_port,
                                 m_host.Table()));
        m_server = m_web.initialize();
        ASSERT_NE(m_server, 0u);
        ::SetEnvironmentVariableA(EncodedSizeVariable, nullptr);
    }

    void TearDown() override
    {
        if (m_port != nullptr)
        {
            EXPECT_TRUE(m_ports.close(m_port));
        }
        ::SetEnvironmentVariableA(EncodedSizeVariable, nullptr);
    }

    ZarpQuery ForPrinter(const std::string& zarp) const
    {
        ZarpQuery query;
        query.printer = m_printer.GetNarrowText();
        query.zarp = zarp;
        return query;
    }

    HttpAnswer Get(const ZarpQuery& query, BOOL* persist = nullptr) const
    {
        return m_web.Ask(m_server, "GET /zarp?" + query.Encoded() + " HTTP/1.1\r\n\r\n", persist);
    }

    HttpAnswer Post(const ZarpQuery& query) const
    {
        const std::string body = query.Encoded();
        return m_web.Ask(m_server, "POST /zarp HTTP/1.1\r\nContent-Type: "
                                   "application/x-www-form-urlencoded\r\nContent-Length: " +
                                       std::to_string(body.size()) + "\r\n\r\n" + body);
    }

    // The body of a request with the transaction id, and whether its ZARP text ran.
    std::pair<std::string, bool> Transact(const std::string& id, const std::string& zarp) const
    {
        ::SetEnvironmentVariableA(EncodedSizeVariable, nullptr);
        ZarpQuery query = ForPrinter(zarp);
        query.transactId = id;
        query.hasTransactId = true;
        const HttpAnswer answer = Get(query);
        EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
        const bool ran = ::GetEnvironmentVariableA(EncodedSizeVariable, nullptr, 0) != 0;
        return {answer.body, ran};
    }

    // What the transaction element answers for the id, as the port's handlers have it.
    std::string TransactionEcho(const std::string& id) const
    {
        const std::string body = Get(ForPrinter("<transactid id=" + id + " />")).body;
        return body.substr(0, body.size() - 1) + ";";
    }

    LoadedModule m_dll{testsupport::kModuleFileName};
    testsupport::PortExports m_ports{m_dll};
    WebExports m_web{m_dll};
    sim::SimHostPort m_host;
    TestPrinters m_printers;
    std::wstring m_portName = L"WEBZARP" + std::to_wstring(::GetCurrentProcessId()) + L":";
    std::wstring m_shareName = L"WebShare" + std::to_wstring(::GetCurrentProcessId());
    OString m_printer;
    HANDLE m_port = nullptr;
    uint64_t m_server = 0;
};

TEST_F(WebZarpTest, TheTextRunsOnThePortOfThePrinterOrTheShareAskedByGetOrPost)
{
    const std::string zarp = "<encode out='hex'>ab</encode>|<encode in='base64'>YWI=</encode>";
    ZarpQuery byShare;
    byShare.share = OString(m_shareName.c_str()).GetNarrowText();
    byShare.zarp = zarp;
    ZarpQuery anyPort = ForPrinter(zarp);
    anyPort.printer = "*";
    ZarpQuery shareDecides = byShare;
    shareDecides.printer = "No Such Printer";

    for (const ZarpQuery& query : {ForPrinter(zarp), byShare, anyPort, shareDecides})
    {
        SCOPED_TRACE(query.Encoded());
        for (const HttpAnswer& answer : {Get(query), Post(query)})
        {
            EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
            EXPECT_EQ(answer.Header("Content-Type"), "text/plain");
            EXPECT_EQ(answer.body, "6162|ab\0"s);
        }
    }
}

TEST_F(WebZarpTest, ThePortsOwnElementsAnswerBeforeAnythingMadeItsConnection)
{
    // No job has run on the port: what needs its connection answers nothing, the rest answers.
    const std::string zarp =
        "<port action='get' name='name'/>|<port action='get' name='type'/>|"
        "<port action='get' name='disconnected'/>|<input_buffer action='size'/>|"
        "<transactid id='9'/>|<clock action='insert' time='133541199300000000' "
        "format='%H%M%S' transform='postek-date'/>|<log file='status window' message='m'/>"
        "<macaddress transform='postek-mac-address'/>";
    const std::string expected =
        OString(m_portName.c_str()).GetNarrowText() + "|||0|TID9|A9C9BA|"s +
        ZARP_Element_MacAddress::Encode(ZARP_Element_MacAddress::MachineAddress()) + "\0"s;
    ZarpQuery byShare;
    byShare.share = OString(m_shareName.c_str()).GetNarrowText();
    byShare.zarp = zarp;
    for (const ZarpQuery& query : {ForPrinter(zarp), byShare})
    {
        const HttpAnswer answer = Get(query);
        EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK") << query.Encoded();
        EXPECT_EQ(answer.body, expected) << query.Encoded();
    }
}

TEST_F(WebZarpTest, WithoutAPortOrATextTheRequestIsRefusedAndNothingRuns)
{
    ZarpQuery noText = ForPrinter("");
    ZarpQuery unknownPrinter = ForPrinter("<encode>x</encode>");
    unknownPrinter.printer = "No Such Printer";
    ZarpQuery unknownShare = ForPrinter("<encode>x</encode>");
    unknownShare.share = "NoSuchShare";
    ZarpQuery nobody = ForPrinter("<encode>x</encode>");
    nobody.printer.clear();

    for (const ZarpQuery& query : {noText, unknownPrinter, unknownShare, nobody})
    {
        SCOPED_TRACE(query.Encoded());
        BOOL persist = 7;
        const HttpAnswer answer = Get(query, &persist);
        EXPECT_EQ(answer.statusLine, "HTTP/1.1 400 Bad Request");
        EXPECT_EQ(answer.body, "");
        EXPECT_EQ(answer.Header("Content-Length"), std::nullopt);
        EXPECT_EQ(persist, FALSE);
        EXPECT_EQ(::GetEnvironmentVariableA(EncodedSizeVariable, nullptr, 0), 0u);
    }
}

TEST_F(WebZarpTest, PersistIsSetOnlyByAOne)
{
    struct Case
    {
        std::string value;
        BOOL persist;
    };
    const Case cases[] = {{"1", TRUE}, {" 1 ", TRUE}, {"01", FALSE}, {"true", FALSE}, {"", FALSE}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        for (const std::string& zarp : {"<encode>x</encode>"s, ""s})
        {
            ZarpQuery query = ForPrinter(zarp);
            query.persist = c.value;
            BOOL persist = 7;
            Get(query, &persist);
            EXPECT_EQ(persist, c.persist);
        }
    }
}

TEST_F(WebZarpTest, AnAnswerIsTextUnlessItHoldsControlBytes)
{
    struct Case
    {
        const char* zarp;
        const char* contentType;
        std::string body;
    };
    const Case cases[] = {
        {"<encode in='base64'>YQ0KgP8=</encode>", "text/plain", "a\r\n\x80\xFF\0"s},
        // A zero as the last byte is the text's end; one zero ends the body all the same.
        {"<encode in='base64'>YQA=</encode>", "text/plain", "a\0"s},
        {"<state name='Monitor Version'/>", "text/plain", "\0"s},
        {"<encode in='base64'>CQ==</encode>", "application/octet-stream", "\t"},
        {"<encode in='base64'>AGE=</encode>", "application/octet-stream", "\0a"s},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.zarp);
        const HttpAnswer answer = Get(ForPrinter(c.zarp));
        EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(answer.Header("Content-Type"), c.contentType);
        EXPECT_EQ(answer.body, c.body);
    }
}

TEST_F(WebZarpTest, ARepeatedTransactionIsAnsweredWithoutRunningAgain)
{
    const std::string zarp = "<encode out='hex'>ab</encode>";
    const auto [first, ran] = Transact("1F", zarp);
    EXPECT_TRUE(ran);
    EXPECT_EQ(first, TransactionEcho("1F") + "6162\0"s);

    // Only the id and the text's length count: another text of that length, by share, is
    // answered with the first answer and does not run.
    const auto repeat = Transact("1F", "<encode out='hex'>cd</encode>");
    EXPECT_EQ(repeat, std::make_pair(first, false));
    ZarpQuery byShare;
    byShare.share = OString(m_shareName.c_str()).GetNarrowText();
    byShare.zarp = zarp;
    byShare.transactId = "1f";
    byShare.hasTransactId = true;
    EXPECT_EQ(Get(byShare).body, first);
    EXPECT_EQ(::GetEnvironmentVariableA(EncodedSizeVariable, nullptr, 0), 0u);

    // The same id written with a leading zero makes a longer text, which runs; so does a
    // text of yet another length.
    EXPECT_EQ(Transact("01F", zarp), std::make_pair(TransactionEcho("01F") + "6162\0"s, true));
    EXPECT_EQ(Transact("1F", "<encode out='hex'>abcd</encode>"),
              std::make_pair(TransactionEcho("1F") + "61626364\0"s, true));
}

TEST_F(WebZarpTest, ATextsLengthIsCountedInCharactersNotInBytes)
{
    // Two bytes of UTF-8 make one character, so this text is one shorter than the next.
    EXPECT_TRUE(Transact("2E", "<encode out='hex'>\xC3\xA9</encode>").second);
    EXPECT_TRUE(Transact("2E", "<encode out='hex'>ab</encode>").second);
    EXPECT_FALSE(Transact("2E", "<encode out='hex'>cd</encode>").second);
}

TEST_F(WebZarpTest, RequestsWithoutAValidTransactionIdRunEveryTime)
{
    const std::string zarp = "<encode out='hex'>ab</encode>";
    for (const std::string id : {"12G4", "11112222333344445", "x />"})
    {
        SCOPED_TRACE(id);
        const std::string expected = TransactionEcho(id) + "6162\0"s;
        EXPECT_EQ(Transact(id, zarp), std::make_pair(expected, true));
        EXPECT_EQ(Transact(id, zarp), std::make_pair(expected, true));
    }
    for (int i = 0; i < 2; ++i)
    {
        ::SetEnvironmentVariableA(EncodedSizeVariable, nullptr);
        EXPECT_EQ(Get(ForPrinter(zarp)).body, "6162\0"s);
        EXPECT_NE(::GetEnvironmentVariableA(EncodedSizeVariable, nullptr, 0), 0u);
    }
}

TEST_F(WebZarpTest, AThreadsNextTransactionTakesItsLastOneOutOfTheList)
{
    const std::string zarp = "<encode out='hex'>ab</encode>";
    EXPECT_TRUE(Transact("A1", zarp).second);
    EXPECT_FALSE(Transact("A1", zarp).second);
    EXPECT_TRUE(Transact("B2", zarp).second);
    // The host's thread ran B after A, so A's signature has gone.
    EXPECT_TRUE(Transact("A1", zarp).second);
    EXPECT_TRUE(Transact("B2", zarp).second);
}

// Requests made of whatever bytes: random ones, and random pieces of requests, headers and ZARP
// markup. Each is answered with a complete response.
TEST_F(WebZarpTest, AnyBytesAtAllGetAWellFormedResponse)
{
    using namespace std::string_view_literals;
    static constexpr std::string_view Pieces[] = {
        "GET "sv,
        "POST "sv,
        "/zarp"sv,
        "/info"sv,
        "/tickcount"sv,
        "?"sv,
        "&"sv,
        "="sv,
        "%"sv,
        "%0"sv,
        "%00"sv,
        "%zz"sv,
        "+"sv,
        "printer="sv,
        "share="sv,
        "zarp="sv,
        "transactid="sv,
        "persist=1"sv,
        "\r\n"sv,
        "\n"sv,
        "\r"sv,
        "\0"sv,
        " "sv,
        "\t"sv,
        "HTTP/1.1"sv,
        ": "sv,
        "Content-Length: "sv,
        "Content-Type: application/x-www-form-urlencoded"sv,
        "Connection: "sv,
        "<"sv,
        "</"sv,
        ">"sv,
        "/>"sv,
        "encode"sv,
        "state"sv,
        " in='base64'"sv,
        " out='hex'"sv,
        " name='Status'"sv,
        "&lt;"sv,
        "&#0;"sv,
        "*"sv,
        "9"sv,
        "-1"sv,
        "99999999999"sv};
    std::mt19937 random(20261229);
    for (int round = 0; round < 400; ++round)
    {
        std::string request;
        const int count = std::uniform_int_distribution<int>(1, 40)(random);
        for (int i = 0; i < count; ++i)
        {
            if (round % 4 == 0)
                request += static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
            else
                request +=
                    Pieces[std::uniform_int_distribution<size_t>(0, std::size(Pieces) - 1)(random)];
        }
        if (round % 3 == 0)
            request.insert(0, "GET /zarp?printer=*&zarp=");
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const std::string response = m_web.Exchange(m_server, request);
        ASSERT_FALSE(response.empty());
        const HttpAnswer answer = testsupport::ParseHttpAnswer(response);
        EXPECT_TRUE(answer.statusLine == "HTTP/1.1 200 OK" ||
                    answer.statusLine == "HTTP/1.1 400 Bad Request")
            << answer.statusLine;
    }
}

} // namespace
