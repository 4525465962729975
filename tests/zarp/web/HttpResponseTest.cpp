// The bytes of the responses that go back to the host's web server: the status line, the header
// lines in the order of their first setting, the standard headers and the bodies.
#include "zarp/web/HttpResponse.h"

#include "core/base/Clock.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace
{

using namespace std::string_literals;

class StillClock : public ClockSource
{
public:
    uint64_t Ticks() override { return 1000; }
    SYSTEMTIME LocalTime() override { return utcTime; }
    FILETIME SystemTimeAsFileTime() override
    {
        FILETIME fileTime{};
        ::SystemTimeToFileTime(&utcTime, &fileTime);
        return fileTime;
    }
    void Sleep(DWORD) override {}

    SYSTEMTIME utcTime{2026, 12, 0, 29, 18, 5, 9, 0};
};

std::string ComputerName()
{
    wchar_t name[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    EXPECT_TRUE(::GetComputerNameW(name, &size));
    char ansi[4 * MAX_PATH] = {};
    ::WideCharToMultiByte(CP_ACP, 0, name, -1, ansi, sizeof ansi, nullptr, nullptr);
    return ansi;
}

std::string Serialized(HttpResponse& response)
{
    ByteBuffer bytes;
    EXPECT_TRUE(response.Serialize(bytes));
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

ByteBuffer Bytes(const std::string& text)
{
    return ByteBuffer(text.data(), static_cast<uint32_t>(text.size()));
}

class HttpResponseTest : public ::testing::Test
{
protected:
    // The standard headers of every serialised response at the still clock's time.
    std::string StandardHeaders() const
    {
        return "Date: Tue, 29 Dec 2026 18:05:09 GMT\r\nServer: " + m_computerName +
               "\r\nAccept-Ranges: None\r\n";
    }

    StillClock m_clock;
    Clock::Override m_override{m_clock};
    std::string m_computerName = ComputerName();
};

TEST_F(HttpResponseTest, AFreshResponseHasTheDefaultHeadersAndNoLength)
{
    HttpResponse response;
    EXPECT_EQ(Serialized(response), "HTTP/1.1 200 OK\r\n"
                                    "Content-Type: application/octet-stream\r\n"
                                    "Cache-Control: no-cache\r\n" +
                                        StandardHeaders() + "\r\n");
}

TEST_F(HttpResponseTest, StatusLinesCarryTheirReasonPhrase)
{
    struct Case
    {
        int32_t code;
        const char* line;
    };
    constexpr Case Cases[] = {
        {400, "HTTP/1.1 400 Bad Request\r\n"},
        {101, "HTTP/1.1 101 Switching Protocols\r\n"},
        {416, "HTTP/1.1 416 Requested range not satisfiable\r\n"},
        {505, "HTTP/1.1 505 HTTP Version not supported\r\n"},
        {306, "HTTP/1.1 306 OK\r\n"}, // codes without a phrase of their own read OK
        {999, "HTTP/1.1 999 OK\r\n"},
        {-1, "HTTP/1.1 -1 OK\r\n"},
    };
    for (const auto& [code, line] : Cases)
    {
        HttpResponse response;
        response.SetStatus(code);
        EXPECT_EQ(response.GetStatus(), code);
        EXPECT_EQ(Serialized(response).substr(0, std::string(line).size()), line);
    }
}

TEST_F(HttpResponseTest, BodiesSetTheirTypeAndLength)
{
    struct Case
    {
        const char* name;
        void (*set)(HttpResponse&);
        const char* contentType;
        std::string body; // empty: no Content-Length line
    };
    const Case cases[] = {
        {"text", [](HttpResponse& r) { r.SetTextBody(Bytes("abc")); }, "text/plain", "abc\0"s},
        {"terminated text", [](HttpResponse& r) { r.SetTextBody(Bytes("abc\0"s)); }, "text/plain",
         "abc\0"s},
        // Only one terminator goes: the byte 0 before it is text.
        {"text of zeros", [](HttpResponse& r) { r.SetTextBody(Bytes("\0\0"s)); }, "text/plain",
         "\0\0"s},
        {"empty text", [](HttpResponse& r) { r.SetTextBody(ByteBuffer()); }, "text/plain", "\0"s},
        {"string", [](HttpResponse& r) { r.SetStringBody("12345"); }, "text/plain", "12345"},
        {"empty string", [](HttpResponse& r) { r.SetStringBody(""); }, "text/plain", ""},
        {"binary", [](HttpResponse& r) { r.SetBinaryBody(Bytes("\0\x01\xFF"s)); },
         "application/octet-stream", "\0\x01\xFF"s},
        // A later body replaces the earlier one and its type, in the first line.
        {"text then binary",
         [](HttpResponse& r) {
             r.SetTextBody(Bytes("abc"));
             r.SetBinaryBody(Bytes("xy"));
         },
         "application/octet-stream", "xy"},
        {"binary then string",
         [](HttpResponse& r) {
             r.SetBinaryBody(Bytes("xy"));
             r.SetStringBody("text");
         },
         "text/plain", "text"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HttpResponse response;
        response.SetHeader("Connection", "keep-alive");
        c.set(response);
        const std::string length =
            c.body.empty() ? "" : "Content-Length: " + std::to_string(c.body.size()) + "\r\n";
        EXPECT_EQ(Serialized(response), "HTTP/1.1 200 OK\r\nContent-Type: "s + c.contentType +
                                            "\r\nCache-Control: no-cache\r\n"
                                            "Connection: keep-alive\r\n" +
                                            StandardHeaders() + length + "\r\n" + c.body);
    }
}

TEST_F(HttpResponseTest, HeadersAreReplacedInPlaceByTheirNameInAnyCase)
{
    HttpResponse response;
    response.SetHeader("content-type", "text/html");
    response.SetHeader("X-One", "1");
    response.SetHeader("Connection", "close");
    response.SetHeader("x-ONE", "2");
    response.SetContentLength(7); // a caller's length gives way to the body's own
    response.SetStringBody("ab");
    EXPECT_EQ(Serialized(response), "HTTP/1.1 200 OK\r\n"
                                    "Content-Type: text/plain\r\n"
                                    "Cache-Control: no-cache\r\n"
                                    "x-ONE: 2\r\n"
                                    "Connection: close\r\n"
                                    "Content-Length: 2\r\n" +
                                        StandardHeaders() + "\r\nab");

    HttpResponse typed;
    typed.SetHeader("content-type", "text/html");
    EXPECT_STREQ(typed.GetHeaderLines()[0].GetNarrowText(), "content-type: text/html");
    EXPECT_EQ(typed.GetHeaderLines().GetCount(), 2);
}

TEST_F(HttpResponseTest, AValueCannotStartHeadersOfItsOwn)
{
    // The request's Connection header is echoed; its line breaks must not split the line.
    HttpResponse response;
    response.SetHeader("Connection", "close\r\nSet-Cookie: x\rX-Other: y\n");
    response.SetHeader("X\r\nName", "v");
    const std::string bytes = Serialized(response);
    EXPECT_NE(bytes.find("\r\nConnection: closeSet-Cookie: xX-Other: y\r\n"), std::string::npos)
        << bytes;
    EXPECT_NE(bytes.find("\r\nXName: v\r\n"), std::string::npos) << bytes;
    EXPECT_EQ(bytes.find("\r\nSet-Cookie"), std::string::npos);
}

TEST_F(HttpResponseTest, SerialisingAgainRefreshesTheStandardHeaders)
{
    HttpResponse response;
    response.SetStringBody("abc");
    const std::string first = Serialized(response);
    m_clock.utcTime.wSecond = 10;
    response.SetStringBody("abcd");
    EXPECT_EQ(Serialized(response), "HTTP/1.1 200 OK\r\n"
                                    "Content-Type: text/plain\r\n"
                                    "Cache-Control: no-cache\r\n"
                                    "Date: Tue, 29 Dec 2026 18:05:10 GMT\r\n"
                                    "Server: " +
                                        m_computerName +
                                        "\r\n"
                                        "Accept-Ranges: None\r\n"
                                        "Content-Length: 4\r\n"
                                        "\r\nabcd");
    // A body that has gone takes its length with it; a caller's own length stays.
    response.SetStringBody("");
    EXPECT_EQ(Serialized(response).find("Content-Length"), std::string::npos);
    response.SetContentLength(0);
    EXPECT_NE(Serialized(response).find("\r\nContent-Length: 0\r\n"), std::string::npos);
}

TEST_F(HttpResponseTest, AHeadOutsideAsciiIsCopiedWhole)
{
    // A header held as UTF-16 (as the computer name is) goes out in the ANSI code page, however
    // many bytes that takes.
    HttpResponse response;
    response.SetHeader("X-Name", L"Dr\u00FCcker \u20AC");
    response.SetBinaryBody(Bytes("body"));
    const std::string bytes = Serialized(response);
    char ansi[32] = {};
    ::WideCharToMultiByte(CP_ACP, 0, L"X-Name: Dr\u00FCcker \u20AC", -1, ansi, sizeof ansi, nullptr,
                          nullptr);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                             "Cache-Control: no-cache\r\n"s +
                             ansi + "\r\n" + StandardHeaders() + "Content-Length: 4\r\n\r\n";
    EXPECT_EQ(bytes, head + "body");
}

} // namespace
