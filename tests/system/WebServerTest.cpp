// The web exports of the built DLL as the host's web server drives them: server and response
// handles, the lengths and buffers of responses, their release, the echo of paths that are not
// served, "/tickcount" and "/info".
#include "core/spooler/PrinterInfo.h"
#include "core/spooler/TestPrinters.h"
#include "support/TestModule.h"
#include "support/WebServerCalls.h"

#include <gmock/gmock.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using testsupport::HttpAnswer;
using testsupport::LoadedModule;
using testsupport::TestDrivers;
using testsupport::TestPrinters;
using testsupport::UrlEncoded;
using testsupport::WebExports;

namespace
{

using namespace std::string_literals;

// Loads the DLL, resolves its web exports and opens one server handle for each test. Members are
// built in declaration order and destroyed in reverse, so the module must stay declared before the
// exports that are taken from it.
class WebServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test calls through a
        // missing export or with a zero server handle.
        ASSERT_NE(m_dll.Get(), nullptr) << "LoadLibrary failed with " << ::GetLastError();
        ASSERT_TRUE(m_web.AllFound());
        m_server = m_web.initialize();
        ASSERT_NE(m_server, 0u);
    }

    // A response left registered, for the tests of reading and releasing.
    uint64_t Respond(const std::string& request)
    {
        // The call wants both out-arguments: a null pointer for either gets handle 0 instead of a
        // response. Callers check the returned handle for 0 and release it themselves.
        BOOL persist = FALSE;
        int hostData = 0;
        return m_web.handle(m_server, request.data(), static_cast<uint32_t>(request.size()),
                            L"client", &hostData, &persist);
    }

    LoadedModule m_dll{testsupport::kModuleFileName};
    WebExports m_web{m_dll};
    uint64_t m_server = 0;
};

TEST_F(WebServerTest, InterfaceVersionOneIsFollowedByZeros)
{
    // The sevens tell a zero that was written from an element that was left alone.
    uint32_t three[] = {7, 7, 7};
    m_web.versions(three, 3);
    EXPECT_THAT(three, ElementsAre(1u, 0u, 0u));

    uint32_t untouched[] = {7, 7};
    // A count of zero and a null array must both write nothing. With a count of 1 only the first
    // element changes, so {7, 7} becomes {1, 7}.
    m_web.versions(untouched, 0);
    m_web.versions(nullptr, 2);
    EXPECT_THAT(untouched, ElementsAre(7u, 7u));
    m_web.versions(untouched, 1);
    EXPECT_THAT(untouched, ElementsAre(1u, 7u));
}

TEST_F(WebServerTest, EveryServerServesAndAResponseBelongsToNoServer)
{
    // Server handles are distinct, yet each one reaches the same responses: what was made through
    // the first is read and released through the second, and is then gone for the first as well.
    const uint64_t second = m_web.initialize();
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, m_server);

    const uint64_t response = Respond("GET /echo HTTP/1.1\r\n\r\n");
    ASSERT_NE(response, 0u);
    EXPECT_NE(response, m_server);
    EXPECT_EQ(m_web.Read(second, response), m_web.Read(m_server, response));
    EXPECT_TRUE(m_web.release(second, response));
    EXPECT_EQ(m_web.length(m_server, response), 0u);
}

TEST_F(WebServerTest, HandlesThatDoNotNameAServerFailEveryCall)
{
    const uint64_t response = Respond("GET /echo HTTP/1.1\r\n\r\n");
    ASSERT_NE(response, 0u);
    const std::string request = "GET /tickcount HTTP/1.1\r\n\r\n";
    int hostData = 0;
    BOOL persist = FALSE;
    char buffer[16] = {};
    // Null, unknown, and a response handle passed for a server handle.
    for (const uint64_t server : {uint64_t{0}, m_server + 0x10000000, response})
    {
        SCOPED_TRACE(server);
        EXPECT_EQ(m_web.handle(server, request.data(), static_cast<uint32_t>(request.size()),
                               L"client", &hostData, &persist),
                  0u);
        EXPECT_EQ(m_web.length(server, response), 0u);
        EXPECT_FALSE(m_web.read(server, response, buffer, sizeof buffer));
        EXPECT_FALSE(m_web.release(server, response));
    }
    // The response was never touched through them; a server handle is no response handle.
    EXPECT_GT(m_web.length(m_server, response), 0u);
    // Both kinds of handle are plain 64-bit numbers, so the compiler cannot catch a mix-up; the
    // lookup has to reject it at run time.
    EXPECT_EQ(m_web.length(m_server, m_server), 0u);
    EXPECT_TRUE(m_web.release(m_server, response));
}

TEST_F(WebServerTest, AResponseIsReadWholeOrNotAtAllUntilItIsReleased)
{
    // The echo repeats the request in its body, so the 150 fill characters guarantee a response
    // longer than that.
    const uint64_t response =
        Respond("GET /echo HTTP/1.1\r\nX-Fill: " + std::string(150, 'x') + "\r\n\r\n");
    ASSERT_NE(response, 0u);
    const uint32_t length = m_web.length(m_server, response);
    // This has to be fatal: with a length of 0, the length - 1 below would wrap round to a huge
    // buffer size.
    ASSERT_GT(length, 150u);

    // One byte too few fails the read, and the whole buffer is zeroed rather than partly filled.
    // The fill byte is not zero, so each zero counted was written by the call.
    std::vector<char> small(length - 1, '\x55');
    EXPECT_FALSE(m_web.read(m_server, response, small.data(), length - 1));
    EXPECT_EQ(std::count(small.begin(), small.end(), '\0'), static_cast<long>(small.size()));

    // The 212 spare bytes must come back as zeros, so nothing of the old buffer remains behind the
    // response.
    std::vector<char> large(length + 212, '\x55');
    EXPECT_TRUE(m_web.read(m_server, response, large.data(), length + 212));
    const std::string first(large.begin(), large.begin() + length);
    EXPECT_TRUE(first.starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(std::count(large.begin() + length, large.end(), '\0'), 212);
    // Reading does not use a response up: a second read gives the same bytes, and only release
    // ends it.
    EXPECT_EQ(m_web.Read(m_server, response), first);
    EXPECT_FALSE(m_web.read(m_server, response, nullptr, length));

    EXPECT_TRUE(m_web.release(m_server, response));
    EXPECT_EQ(m_web.length(m_server, response), 0u);
    EXPECT_FALSE(m_web.read(m_server, response, large.data(), length + 212));
    // The handle is dead after the first release, so a second one reports failure.
    EXPECT_FALSE(m_web.release(m_server, response));
}

TEST_F(WebServerTest, ANullOrEmptyArgumentGetsNoResponseAndLeavesPersistAlone)
{
    const std::string request = "GET /zarp?persist=1 HTTP/1.1\r\n\r\n";
    const auto size = static_cast<uint32_t>(request.size());
    int hostData = 0;
    // 7 is neither TRUE nor FALSE, so a write of either value would show. The request asks for
    // persist=1, which "/zarp" would otherwise turn into TRUE. Each call below spoils exactly one
    // argument.
    BOOL persist = 7;
    EXPECT_EQ(m_web.handle(m_server, nullptr, size, L"client", &hostData, &persist), 0u);
    EXPECT_EQ(m_web.handle(m_server, request.data(), 0, L"client", &hostData, &persist), 0u);
    EXPECT_EQ(m_web.handle(m_server, request.data(), size, nullptr, &hostData, &persist), 0u);
    EXPECT_EQ(m_web.handle(m_server, request.data(), size, L"client", nullptr, &persist), 0u);
    EXPECT_EQ(m_web.handle(m_server, request.data(), size, L"client", &hostData, nullptr), 0u);
    EXPECT_EQ(persist, 7);
}

TEST_F(WebServerTest, PathsNotServedAreEchoedWithOneClosingZero)
{
    struct Case
    {
        std::string request;
        std::string body;
    };
    // Paths are matched by case, so "/ZARP" is not "/zarp" and gets the echo.
    const std::string plain = "GET /ZARP?printer=x HTTP/1.1\r\nHost: a\r\n\r\nbody";
    // A closing zero is added only where the request does not already end in one, so the first two
    // cases have the same body. The s suffix keeps zeros inside the literals; a plain character
    // pointer would end at the first.
    const Case cases[] = {
        {plain, plain + '\0'},
        {plain + '\0', plain + '\0'},
        {"GET /Info HTTP/1.1\r\n\r\n", "GET /Info HTTP/1.1\r\n\r\n\0"s},
        {"GET /info/ HTTP/1.1\r\n\r\n", "GET /info/ HTTP/1.1\r\n\r\n\0"s},
        // Cut short and malformed requests are served as far as they were parsed: path "/".
        {"GET /tickcount", "GET /tickcount\0"s},
        {"\0GET /info\r\n\r\n"s, "\0GET /info\r\n\r\n\0"s},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.request);
        BOOL persist = 7;
        const HttpAnswer answer = m_web.Ask(m_server, c.request, &persist);
        EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(answer.body, c.body);
        EXPECT_EQ(answer.Header("Content-Type"), "text/plain");
        EXPECT_EQ(persist, 7);
    }
}

TEST_F(WebServerTest, TheConnectionHeaderIsCopiedAndEveryHeaderIsInItsPlace)
{
    // The header name is found whatever its case, and the blanks around the value are dropped: "
    // close " comes back as "close".
    const HttpAnswer kept =
        m_web.Ask(m_server, "GET /echo HTTP/1.1\r\nconnection:  close \r\n\r\n");
    // ElementsAre also fixes the order and allows no further header.
    EXPECT_THAT(kept.HeaderNames(),
                ElementsAre("Content-Type", "Cache-Control", "Connection", "Date", "Server",
                            "Accept-Ranges", "Content-Length"));
    EXPECT_EQ(kept.Header("Connection"), "close");
    EXPECT_EQ(kept.Header("Cache-Control"), "no-cache");
    EXPECT_EQ(kept.Header("Accept-Ranges"), "None");

    // Without one the header is there, empty; a line break in it cannot start a header.
    EXPECT_EQ(m_web.Ask(m_server, "GET /echo HTTP/1.1\r\n\r\n").Header("Connection"), "");
    // Only the carriage return is dropped, so the rest runs on as part of the same value.
    const HttpAnswer injected =
        m_web.Ask(m_server, "GET /tickcount HTTP/1.1\r\nConnection: a\rSet-Cookie: b\r\n\r\n");
    EXPECT_EQ(injected.Header("Connection"), "aSet-Cookie: b");
    EXPECT_EQ(injected.Header("Set-Cookie"), std::nullopt);
}

TEST_F(WebServerTest, TickCountIsTheTickCountInDigitsAndNeverGoesBack)
{
    const HttpAnswer first = m_web.Ask(m_server, "GET /tickcount HTTP/1.1\r\n\r\n");
    const HttpAnswer second = m_web.Ask(m_server, "GET /tickcount?printer=x HTTP/1.0\r\n\r\n");
    for (const HttpAnswer* answer : {&first, &second})
    {
        EXPECT_EQ(answer->statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(answer->Header("Content-Type"), "text/plain");
        // Fatal, because body[0] and std::stoull below need at least one digit.
        ASSERT_FALSE(answer->body.empty());
        EXPECT_NE(answer->body[0], '0');
        // Digits only also means that this body has no closing zero, unlike an echo. The cast
        // matters because isdigit is undefined for a negative char.
        EXPECT_TRUE(std::all_of(answer->body.begin(), answer->body.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        })) << answer->body;
    }
    // The clock is read here after both answers, so the three values must be in ascending order;
    // equal ones are allowed, as the tick count moves in steps.
    EXPECT_LE(std::stoull(first.body), std::stoull(second.body));
    EXPECT_LE(std::stoull(second.body), ::GetTickCount64());
}

// Adds test drivers, installed once for the suite, and printers that live as long as one test.
class WebServerInfoTest : public WebServerTest
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }
    // The destructor body runs before m_printers and the base fixture are destroyed, so this
    // thread's cache is released while the test's printers and the DLL are still there.
    ~WebServerInfoTest() override { ReleaseThreadPrinterInfoCache(); }

    // Every line must end in CR LF, the last one too: "a\r\nb\r\n" gives a and b, while "a\r\nb"
    // gives a and a test failure. A closing zero after the last line would fail in the same way.
    static std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        for (size_t start = 0; start < text.size();)
        {
            const size_t end = text.find("\r\n", start);
            if (end == std::string::npos)
            {
                ADD_FAILURE() << "a line without CR LF: " << text.substr(start);
                break;
            }
            lines.push_back(text.substr(start, end - start));
            start = end + 2;
        }
        return lines;
    }

    static std::string Narrow(const OString& text) { return text.GetNarrowText(); }

    TestPrinters m_printers;
};

TEST_F(WebServerInfoTest, InfoDescribesThePrinterInSixteenLines)
{
    const OString printer = m_printers.Add(L"Web Info", L"WEBINFO:");
    ASSERT_TRUE(TestPrinters::Share(printer, L"InfoShare"));
    // The values that the spooler alone knows are read the same way here.
    const PrinterInfo info(printer);
    BOOL persist = 7;
    // The share parameter has no say here: the answer still describes the named printer. For
    // "/zarp" the share decides instead.
    const HttpAnswer answer = m_web.Ask(
        m_server, "GET /info?share=x&printer=" + UrlEncoded(printer) + " HTTP/1.1\r\n\r\n",
        &persist);

    EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(answer.Header("Content-Type"), "text/plain");
    // The tabs after each label are part of the expected text, and a missing, extra or moved line
    // fails the match.
    EXPECT_THAT(
        Lines(answer.body),
        ElementsAre("Name: \t\t\t" + Narrow(printer), "Share Name: \t\tInfoShare",
                    "Monitor: \t\t" + Narrow(info.GetMonitorName()),
                    "Driver Name: \t\t" + Narrow(OString(TestDrivers::Plain().c_str())),
                    "Driver Directory: \t" + Narrow(info.GetDriverDirectory()),
                    "Driver File: \t\t" + Narrow(info.GetPrintModule()),
                    "Port: \t\t\tWEBINFO:", "Manufacturer: \t\t" + Narrow(info.GetManufacturer()),
                    "Environment: \t\t" + Narrow(info.GetEnvironment()),
                    "Hardware ID: \t\t" + Narrow(info.GetHardwareId()),
                    "Help File: \t\t" + Narrow(info.GetHelpFile()), "Location: \t\t",
                    "OEM: \t\t\toe", "Print Processor: \tWinPrint",
                    "Provider: \t\t" + Narrow(info.GetProvider()),
                    "Server Name: \t\t" + Narrow(info.GetServerName())));
    // These values come from PrinterInfo on both sides of the match, where two empty strings would
    // agree, so they are checked for content separately.
    EXPECT_FALSE(info.GetEnvironment().IsEmpty());
    EXPECT_FALSE(info.GetServerName().IsEmpty());
    EXPECT_EQ(persist, 7);
}

TEST_F(WebServerInfoTest, InfoWithoutAPrinterIsABadRequestAndAnUnknownOneHasEmptyValues)
{
    // "%20" decodes to a single blank, which counts as no printer at all.
    for (const char* request :
         {"GET /info HTTP/1.1\r\n\r\n", "GET /info?printer=%20 HTTP/1.1\r\n\r\n"})
    {
        BOOL persist = 7;
        const HttpAnswer answer = m_web.Ask(m_server, request, &persist);
        EXPECT_EQ(answer.statusLine, "HTTP/1.1 400 Bad Request");
        EXPECT_EQ(answer.body, "");
        // A refusal leaves the length header out altogether instead of sending a zero.
        EXPECT_EQ(answer.Header("Content-Length"), std::nullopt);
        EXPECT_EQ(persist, 7);
    }

    // Each plus sign decodes to a blank, giving "No Such Printer". The name is not empty, so the
    // request is answered with all the labels.
    const std::vector<std::string> lines =
        Lines(m_web.Ask(m_server, "GET /info?printer=No+Such+Printer HTTP/1.1\r\n\r\n").body);
    // Fatal, so that the indexes below stay in range; they count from 0 in the order of the
    // sixteen lines above, which makes 13 the fourteenth line.
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines[1], "Share Name: \t\t");
    EXPECT_EQ(lines[6], "Port: \t\t\t");
    EXPECT_EQ(lines[13], "Print Processor: \t");
}

} // namespace
