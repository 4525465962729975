// The web request handler inside the process, where the clock can be moved: how long the
// signature of a "/zarp" transaction keeps answering repeats, the one signature per thread
// across two handlers, many threads at once on one handler, and what the module log hears of
// refused requests and of handles that do not resolve.
#include "zarp/web/WebServerHandler.h"
#include "core/log/EventLogFixture.h"
#include "core/spooler/PrinterInfo.h"
#include "core/spooler/TestPrinters.h"
#include "interface/VuzOvuInterface.h"
#include "portmon/PortContext.h"
#include "support/WebServerCalls.h"

#include <gmock/gmock.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using ::testing::IsSupersetOf;
using testsupport::HttpAnswer;
using testsupport::TestDrivers;
using testsupport::TestPrinters;
using testsupport::UrlEncoded;

namespace
{

// What "/encode" publishes, so that a test can see whether a request ran.
constexpr char EncodedSizeVariable[] = "encode_size_in";

struct Outcome
{
    std::string body;
    bool ran = false;

    bool operator==(const Outcome&) const = default;
};

class WebServerHandlerTest : public testsupport::EventLogTest
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    WebServerHandlerTest()
    {
        const std::wstring portName =
            L"WEBHANDLER" + std::to_wstring(::GetCurrentProcessId()) + L":";
        m_printer = m_printers.Add(L"Web Handler", portName.c_str());
        m_port = PortContext::CreatePortContext(OString(portName.c_str()));
        m_port->BindPrinter(m_printer);
    }

    ~WebServerHandlerTest() override
    {
        PortContext::DeletePortContext(m_port.get());
        ReleaseThreadPrinterInfoCache();
        ThreadRequestSignature::Release();
        ::SetEnvironmentVariableA(EncodedSizeVariable, nullptr);
    }

    // The response's bytes, read and released as the host does; no test assertions, so that
    // threads of the test may call it.
    static std::string Exchange(WebServerHandler& handler, const std::string& request,
                                const wchar_t* client = L"client")
    {
        BOOL persist = FALSE;
        int hostData = 0;
        const uint64_t response = handler.HandleServerRequest(
            request.data(), static_cast<uint32_t>(request.size()), client, &hostData, &persist);
        std::string bytes(handler.GetResponseLength(response), '\0');
        if (!handler.GetResponse(response, bytes.data(), static_cast<uint32_t>(bytes.size())) ||
            !handler.ReleaseResponse(response))
            return {};
        return bytes;
    }

    static std::string BodyOf(const std::string& response)
    {
        const size_t headEnd = response.find("\r\n\r\n");
        return headEnd == std::string::npos ? std::string() : response.substr(headEnd + 4);
    }

    static HttpAnswer Ask(WebServerHandler& handler, const std::string& request,
                          const wchar_t* client = L"client")
    {
        return testsupport::ParseHttpAnswer(Exchange(handler, request, client));
    }

    std::string ZarpRequest(const std::string& id, const std::string& zarp) const
    {
        return "GET /zarp?printer=" + UrlEncoded(m_printer) + "&transactid=" + id +
               "&zarp=" + UrlEncoded(zarp) + " HTTP/1.1\r\n\r\n";
    }

    // The hexadecimal "/encode" of the content: the answer tells which request gave it.
    static std::string Encode(const std::string& content)
    {
        return "<encode out='hex'>" + content + "</encode>";
    }

    // On the calling thread: the answer's text after the transaction's part, and whether the
    // ZARP text ran.
    Outcome Transact(WebServerHandler& handler, const std::string& id,
                     const std::string& content) const
    {
        ::SetEnvironmentVariableA(EncodedSizeVariable, nullptr);
        const std::string body = Ask(handler, ZarpRequest(id, Encode(content))).body;
        const bool ran = ::GetEnvironmentVariableA(EncodedSizeVariable, nullptr, 0) != 0;
        return {body.substr(body.find(';') + 1), ran};
    }

    // The same on a thread of its own, which ends before the call returns.
    Outcome TransactOnAnotherThread(WebServerHandler& handler, const std::string& id,
                                    const std::string& content)
    {
        Outcome outcome;
        std::thread thread([&] { outcome = Transact(handler, id, content); });
        thread.join();
        return outcome;
    }

    static std::string Hex(const std::string& content)
    {
        std::string hex;
        for (const unsigned char c : content)
        {
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02X", c);
            hex += digits;
        }
        return hex + '\0';
    }

    // The events of the web exports and their handles, among all that the outlet heard.
    std::vector<std::wstring> ModuleLogLines()
    {
        std::vector<std::wstring> lines;
        for (const auto& event : outlet.Events())
        {
            if (event.text.starts_with(L"WebServerHandler::") || event.text.starts_with(L"WSIE_") ||
                event.text.starts_with(L"OHandle<"))
                lines.push_back(event.text);
        }
        return lines;
    }

    TestPrinters m_printers;
    OString m_printer;
    std::shared_ptr<PortContext> m_port;
};

TEST_F(WebServerHandlerTest, ASignatureAnswersRepeatsUntilAnAdditionFindsItOlderThan5000Ms)
{
    WebServerHandler handler;
    EXPECT_EQ(TransactOnAnotherThread(handler, "A", "aa"), (Outcome{Hex("aa"), true}));

    // Whatever its age, it answers as long as nothing was added since.
    clock.Advance(60000);
    EXPECT_EQ(Transact(handler, "A", "xx"), (Outcome{Hex("aa"), false}));

    // An addition exactly 5000 ms after it leaves it in the list; one later takes it out.
    EXPECT_EQ(TransactOnAnotherThread(handler, "B", "bb"), (Outcome{Hex("bb"), true}));
    clock.Advance(5000);
    EXPECT_EQ(TransactOnAnotherThread(handler, "C", "cc"), (Outcome{Hex("cc"), true}));
    EXPECT_EQ(Transact(handler, "B", "xx"), (Outcome{Hex("bb"), false}));
    clock.Advance(1);
    EXPECT_EQ(TransactOnAnotherThread(handler, "D", "dd"), (Outcome{Hex("dd"), true}));
    EXPECT_EQ(Transact(handler, "B", "xx"), (Outcome{Hex("xx"), true}));
    EXPECT_EQ(TransactOnAnotherThread(handler, "C", "xx"), (Outcome{Hex("cc"), false}));
}

TEST_F(WebServerHandlerTest, AThreadServingTwoHandlersHasOneLastSignature)
{
    WebServerHandler first;
    WebServerHandler second;
    EXPECT_EQ(Transact(first, "A", "aa"), (Outcome{Hex("aa"), true}));
    // B's run takes A out of the thread's hands, but not out of the first handler's list.
    EXPECT_EQ(Transact(second, "B", "bb"), (Outcome{Hex("bb"), true}));
    EXPECT_EQ(Transact(first, "A", "xx"), (Outcome{Hex("aa"), false}));
    EXPECT_EQ(Transact(second, "A", "xx"), (Outcome{Hex("xx"), true}));

    // There it leaves by age alone.
    clock.Advance(5001);
    EXPECT_EQ(TransactOnAnotherThread(first, "C", "cc"), (Outcome{Hex("cc"), true}));
    EXPECT_EQ(TransactOnAnotherThread(first, "A", "xx"), (Outcome{Hex("xx"), true}));
}

TEST_F(WebServerHandlerTest, ManyThreadsAtOnceEachGetTheirOwnAnswersAndRepeats)
{
    WebServerHandler handler;
    constexpr int Threads = 4;
    constexpr int Rounds = 25;
    std::vector<std::string> failures(Threads);
    std::vector<std::thread> threads;
    threads.reserve(Threads);
    for (int t = 0; t < Threads; ++t)
    {
        threads.emplace_back([&, t] {
            for (int round = 0; round < Rounds; ++round)
            {
                const std::string id = std::to_string(t) + "0" + std::to_string(round);
                const std::string content = "t" + std::to_string(t) + "r" + std::to_string(round);
                std::string repeat = content;
                repeat[0] = 'x';
                const std::string runs =
                    BodyOf(Exchange(handler, ZarpRequest(id, Encode(content))));
                const std::string again =
                    BodyOf(Exchange(handler, ZarpRequest(id, Encode(repeat))));
                if (!runs.ends_with(Hex(content)) || again != runs)
                    failures[t].append(id).append(": ").append(runs).append(" then ").append(again);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < Threads; ++t)
        EXPECT_EQ(failures[t], "") << "thread " << t;
}

TEST_F(WebServerHandlerTest, RefusedRequestsAndRequestsWithoutTransactionAreWarnedOf)
{
    WebServerHandler handler;
    Ask(handler, "GET /info HTTP/1.1\r\n\r\n");
    Ask(handler, "GET /zarp?printer=" + UrlEncoded(m_printer) + " HTTP/1.1\r\n\r\n");
    Ask(handler, "GET /zarp?share=NoSuchShare&zarp=%3Cx%2F%3E HTTP/1.1\r\n\r\n");
    Ask(handler, "GET /zarp?printer=" + UrlEncoded(m_printer) + "&zarp=%3Cx%2F%3E HTTP/1.1\r\n\r\n",
        L"10.1.2.3");

    const std::wstring name = L"WebServerHandler::HandleServerRequest: ";
    const std::wstring empty = name + L"Port or ZARP Empty. Setting status to HTTP_BAD_REQUEST";
    const std::vector<std::wstring> lines = ModuleLogLines();
    EXPECT_THAT(lines,
                IsSupersetOf({name + L"Printer empty. Setting status to HTTP_BAD_REQUEST", empty,
                              name +
                                  L"ParseRequest: ZARP request recieved without TransactId! "
                                  L"Responding in backwards compatible manner. ZARP:<x/> "
                                  L"Client:10.1.2.3 Printer:" +
                                  std::wstring(m_printer.GetWideText()) + L" Share:"}));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), empty), 2);
}

TEST_F(WebServerHandlerTest, AServerHandleThatDoesNotResolveIsReportedByTheHandleAndTheExport)
{
    const uint64_t server = WSIE_WebServerInitialize();
    ASSERT_NE(server, 0u);
    const std::string request = "GET /tickcount HTTP/1.1\r\n\r\n";
    int hostData = 0;
    BOOL persist = FALSE;
    const uint64_t response = WSIE_HandleServerRequest(
        server, request.data(), static_cast<uint32_t>(request.size()), L"c", &hostData, &persist);
    ASSERT_NE(response, 0u);

    EXPECT_EQ(WSIE_HandleServerRequest(response, request.data(),
                                       static_cast<uint32_t>(request.size()), L"c", &hostData,
                                       &persist),
              0u);
    EXPECT_FALSE(WSIE_GetResponse(0, response, nullptr, 0));
    EXPECT_EQ(WSIE_GetResponseLength(0, response), 0u);
    EXPECT_FALSE(WSIE_ReleaseResponse(0, response));
    EXPECT_TRUE(WSIE_ReleaseResponse(server, response));
    EXPECT_EQ(WSIE_GetResponseLength(server, response), 0u);

    const std::wstring nullHandle =
        L"OHandle<unsigned __int64,class WebServerHandler>::GetPointer: "
        L"Attempt to dereference a null QLHANDLE";
    const std::wstring responseHex = OString::HexFromUInt64(response).GetWideText();
    EXPECT_EQ(ModuleLogLines(),
              (std::vector<std::wstring>{
                  L"OHandle<unsigned __int64,class WebServerHandler>::GetPointer: Attempt to "
                  L"dereference a handle of the wrong type. \nExpected Type: \"WebServerHandler\" "
                  L"\nActual Type: \"ResponseContainer\" handle value 0x:" +
                      responseHex,
                  L"WSIE_HandleServerRequest: Null handle", nullHandle,
                  L"WSIE_GetResponse: Null or invalid serverHandle", nullHandle,
                  L"WSIE_GetResponseLength: Invalid or Null server handle", nullHandle,
                  L"WSIE_ReleaseResponse: serverHandle null or invalid",
                  L"OHandle<unsigned __int64,class ResponseContainer>::GetPointer: Attempt to "
                  L"dereference an invalid handle. Handle value 0x:" +
                      responseHex}));
}

} // namespace
