// Raw requests as the host's web server hands them over: the request line, the header block and
// its lookups, the parameters of the query and of a form body, and requests that are cut short,
// malformed or that lie about their length.
#include "zarp/web/HttpRequest.h"

#include "support/PageEndBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace
{

using namespace std::string_literals;

std::string Utf8(const OString& text)
{
    OString utf8 = text;
    utf8.SetCodePage(CodePage::Utf8);
    return utf8.GetNarrowText();
}

std::string Joined(const OStringArray& lines)
{
    std::string joined;
    for (const OString& line : lines)
        joined += std::string(line.GetNarrowText()) + "|";
    return joined;
}

std::string Parameters(const HttpRequest& request)
{
    std::string joined;
    EXPECT_EQ(request.GetParameterNames().GetCount(), request.GetParameterValues().GetCount());
    for (int i = 0; i < request.GetParameterNames().GetCount(); ++i)
        joined += Utf8(request.GetParameterNames()[i]) + "=" +
                  Utf8(request.GetParameterValues()[i]) + "|";
    return joined;
}

std::string Body(const HttpRequest& request)
{
    const ByteBuffer& body = request.GetBody();
    return std::string(reinterpret_cast<const char*>(body.data()), body.size());
}

bool Parse(HttpRequest& request, const std::string& raw)
{
    return request.Parse(raw.data(), static_cast<int32_t>(raw.size()));
}

struct Expected
{
    std::string raw;
    bool parsed;
    const char* method;
    const char* url;
    const char* version;
    const char* headers;    // the header lines, each followed by "|"
    const char* parameters; // name=value pairs, each followed by "|"
    std::string body;
};

void ExpectRecord(const Expected& c)
{
    HttpRequest request;
    EXPECT_EQ(Parse(request, c.raw), c.parsed);
    EXPECT_STREQ(request.GetMethod().GetNarrowText(), c.method);
    EXPECT_EQ(Utf8(request.GetUrl()), c.url);
    EXPECT_STREQ(request.GetVersion().GetNarrowText(), c.version);
    EXPECT_EQ(Joined(request.GetHeaderLines()), c.headers);
    EXPECT_EQ(Parameters(request), c.parameters);
    EXPECT_EQ(Body(request), c.body);
}

TEST(HttpRequest, TakesApartWellFormedRequests)
{
    const std::string form = "POST /zarp?q=1 HTTP/1.1\r\nContent-Type: "
                             "application/x-www-form-urlencoded\r\nContent-Length: 7\r\n\r\n";
    const Expected cases[] = {
        {"GET /x HTTP/1.1\r\n\r\n", true, "GET", "/x", "HTTP/1.1", "", "", ""},
        {"GET /x\n\n", true, "GET", "/x", "HTTP/1.0", "", "", ""},
        {"GET /x HTTP/1.1\r\n\n", true, "GET", "/x", "HTTP/1.1", "", "", ""},
        {"GET /x HTTP/1.1\n\r\n", true, "GET", "/x", "HTTP/1.1", "", "", ""},
        {" \tPUT\t  /a+b%2Fc   HTTP/1.0 \t\r\n\r\n", true, "PUT", "/a b/c", "HTTP/1.0", "", "", ""},
        // Only blanks behind the URL: the version is empty, not the default.
        {"GET /x \r\n\r\n", true, "GET", "/x", "", "", "", ""},
        {"GET /zarp?printer=Label+One&zarp=%3Czarp%3E HTTP/1.1\r\nHost: a\r\n\r\n", true, "GET",
         "/zarp", "HTTP/1.1", "Host: a|", "printer=Label One|zarp=<zarp>|", ""},
        // Header lines are trimmed, kept in order, also without a colon, and a line of blanks
        {"GET / HTTP/1.1\nA: 1 \t\n \t \n  no colon\nB:2\n\n", true, "GET", "/", "HTTP/1.1",
         "A: 1||no colon|B:2|", "", ""},
        // A body is every byte behind the blank line, zero bytes included.
        {"GET / HTTP/1.1\r\n\r\nab\0\r\n\r\ncd"s, true, "GET", "/", "HTTP/1.1", "", "",
         "ab\0\r\n\r\ncd"s},
        {form + "a=1&b=2", true, "POST", "/zarp", "HTTP/1.1",
         "Content-Type: application/x-www-form-urlencoded|Content-Length: 7|", "q=1|a=1|b=2|",
         "a=1&b=2"},
        // The form type must match whole and with case.
        {"POST / HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded; charset=UTF-8\r\n"
         "\r\na=1",
         true, "POST", "/", "HTTP/1.1",
         "Content-Type: application/x-www-form-urlencoded; charset=UTF-8|", "", "a=1"},
        {"POST / HTTP/1.1\r\nContent-Type: Application/x-www-form-urlencoded\r\n\r\na=1", true,
         "POST", "/", "HTTP/1.1", "Content-Type: Application/x-www-form-urlencoded|", "", "a=1"},
    };
    for (const Expected& c : cases)
    {
        SCOPED_TRACE(c.raw);
        ExpectRecord(c);
    }
}

TEST(HttpRequest, KeepsWhatWasParsedBeforeAFault)
{
    const Expected cases[] = {
        // No line feed, or a byte 0 before it: the defaults stand.
        {"GET / HTTP/1.1", false, "GET", "/", "HTTP/1.1", "", "", ""},
        {"POST /\0x HTTP/1.1\r\n\r\n"s, false, "GET", "/", "HTTP/1.1", "", "", ""},
        {"GET\r\n\r\n", false, "GET", "/", "HTTP/1.1", "", "", ""},
        {"POST  \r\n\r\n", false, "POST", "", "HTTP/1.0", "", "", ""},
        {"HEAD %00x HTTP/1.1\r\n\r\n", false, "HEAD", "", "HTTP/1.1", "", "", ""},
        // A request line without the blank line that ends the header block.
        {"GET /x?a=1 HTTP/1.1\r\n", false, "GET", "/x", "HTTP/1.1", "", "a=1|", ""},
        {"GET /x HTTP/1.1\r\nHost: a\r\n", false, "GET", "/x", "HTTP/1.1", "", "", ""},
        {"GET /x HTTP/1.1\n", false, "GET", "/x", "HTTP/1.1", "", "", ""},
        {"GET /x HTTP/1.1\r\nA: \0\r\n\r\n"s, false, "GET", "/x", "HTTP/1.1", "", "", ""},
        // A body shorter than its Content-Length is not stored, nor parsed as a form.
        {"POST /x HTTP/1.1\r\nContent-Length: 5\r\nContent-Type: "
         "application/x-www-form-urlencoded\r\n\r\na=",
         false, "POST", "/x", "HTTP/1.1",
         "Content-Length: 5|Content-Type: application/x-www-form-urlencoded|", "", ""},
    };
    for (const Expected& c : cases)
    {
        SCOPED_TRACE(c.raw);
        ExpectRecord(c);
    }
    HttpRequest request;
    EXPECT_FALSE(request.Parse("GET / HTTP/1.1\r\n\r\n", 0));
    EXPECT_FALSE(request.Parse("GET / HTTP/1.1\r\n\r\n", -1));
    EXPECT_FALSE(request.Parse(nullptr, 10));
}

TEST(HttpRequest, ReadsTheBodyAgainstContentLength)
{
    struct Case
    {
        const char* contentLength;
        const char* body;
        bool parsed;
    };
    constexpr Case Cases[] = {
        {"5", "ab", false},
        {"5", "abcde", true},
        {"5", "abcdefgh", true}, // longer bodies are kept whole
        {" +2x", "ab", true},    // read as atoi reads it
        {"-5", "ab", true},
        {"abc", "ab", true}, // no digits count 0
        {"", "ab", true},    // an empty value is not read
        {"10", "", true},    // nothing behind the blank line: no body to measure
        // Lengths beyond 32 bits must not wrap around to a small one.
        {"4294967298", "abcdefgh", false},
        {"99999999999999999999", "abcdefgh", false},
    };
    for (const auto& [contentLength, body, parsed] : Cases)
    {
        SCOPED_TRACE(std::string(contentLength) + " / " + body);
        HttpRequest request;
        EXPECT_EQ(Parse(request, std::string("POST / HTTP/1.1\r\nContent-Length: ") +
                                     contentLength + "\r\n\r\n" + body),
                  parsed);
        EXPECT_EQ(Body(request), parsed ? body : "");
    }
}

TEST(HttpRequest, FindsHeadersByTheirExactNameInAnyCase)
{
    HttpRequest request;
    ASSERT_TRUE(Parse(request, "GET / HTTP/1.1\r\n"
                               "content-length: 3\r\n"
                               "Connection :close\r\n"
                               "no colon at all\r\n"
                               "X-Empty:\r\n"
                               "X-Twice: first\r\n"
                               "x-twice: second\r\n"
                               "Host:  a:80 \t\r\n"
                               "\r\n"));
    struct Case
    {
        const char* name;
        const char* value;
    };
    constexpr Case Cases[] =
        {
            {"Content-Length", "3"},
            {"CONTENT-LENGTH", "3"},
            {"Connection", ""}, // the name holds the blank before the colon
            {"Connection ", "close"},
            {"no colon at all", ""},
            {"X-Empty", ""},
            {"X-Twice", "first"},
            {"Host", "a:80"},
            {"Missing", ""},
            {"", ""},
        };
    for (const auto& [name, value] : Cases)
        EXPECT_STREQ(request.GetHeader(name).GetNarrowText(), value) << name;
}

TEST(HttpRequest, DecodesParametersOfTheQueryAndTheForm)
{
    HttpRequest request;
    ASSERT_TRUE(Parse(request, "POST /p?a=1&a=2&flag&x=%41&&sp%20ace=+v%2b+&a%20=blank&e=&u=%e2%82%"
                               "ac HTTP/1.1\r\n"
                               "Content-Type: application/x-www-form-urlencoded\r\n\r\n"
                               " f=body \r\n&x=second&z=%00cut&%"));
    EXPECT_EQ(Parameters(request), "a=1|a=2|x=A|sp ace= v+ |a =blank|e=|u=\xE2\x82\xAC|f=body|"
                                   "x=second|z=|");
    struct Case
    {
        const char* name;
        const char* value;
    };
    constexpr Case Cases[] = {
        {"A", "1"},       // the first of a repeated name, without case
        {"x", "A"},       // the query comes before the form
        {"SP ACE", "v+"}, // values are trimmed
        {"a ", "blank"},  // names are not
        {"flag", ""},     // a piece without "=" is dropped
        {"u", "\xE2\x82\xAC"},
        {"z", ""},
        {"missing", ""},
    };
    for (const auto& [name, value] : Cases)
        EXPECT_EQ(Utf8(request.GetParameter(name)), value) << name;
}

TEST(HttpRequest, ReadsNothingPastTheGivenLength)
{
    // Each request ends right at an inaccessible page, cut wherever a scan might run on.
    testsupport::PageEndBytes page;
    ASSERT_TRUE(page.IsReady());
    const std::string full =
        "POST /a?b=%4 HTTP/1.1\r\nContent-Type: "
        "application/x-www-form-urlencoded\r\nContent-Length: 8\r\n\r\nc=1&d=%2";
    // Cut right behind the blank line, the request is whole: it has no body to measure.
    const size_t headerEnd = full.find("\r\n\r\n") + 4;
    for (size_t length = 1; length <= full.size(); ++length)
    {
        HttpRequest request;
        EXPECT_EQ(request.Parse(page.Place(std::string_view(full).substr(0, length)),
                                static_cast<int32_t>(length)),
                  length == full.size() || length == headerEnd)
            << length;
    }
}

} // namespace
