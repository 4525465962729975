#include "zarp/web/HttpResponse.h"

#include "core/base/Clock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace
{

struct ReasonPhrase
{
    int32_t code;
    const char* phrase;
};

constexpr ReasonPhrase ReasonPhrases[] = {
    {100, " Continue"},
    {101, " Switching Protocols"},
    {200, " OK"},
    {201, " Created"},
    {202, " Accepted"},
    {203, " Non-Authoritative Information"},
    {204, " No Content"},
    {205, " Reset Content"},
    {206, " Partial Content"},
    {300, " Multiple Choices"},
    {301, " Moved Permanently"},
    {302, " Found"},
    {303, " See Other"},
    {304, " Not Modified"},
    {305, " Use Proxy"},
    {307, " Temporary Redirect"},
    {400, " Bad Request"},
    {401, " Unauthorized"},
    {402, " Payment Required"},
    {403, " Forbidden"},
    {404, " Not Found"},
    {405, " Method Not Allowed"},
    {406, " Not Acceptable"},
    {407, " Proxy Authentication Required"},
    {408, " Request Time-out"},
    {409, " Conflict"},
    {410, " Gone"},
    {411, " Length Required"},
    {412, " Precondition Failed"},
    {413, " Request Entity Too Large"},
    {414, " Request-URI Too Large"},
    {415, " Unsupported Media Type"},
    {416, " Requested range not satisfiable"},
    {417, " Expectation Failed"},
    {500, " Internal Server Error"},
    {501, " Not Implemented"},
    {502, " Bad Gateway"},
    {503, " Service Unavailable"},
    {504, " Gateway Time-out"},
    {505, " HTTP Version not supported"},
};

const char* ReasonPhraseOf(int32_t code) noexcept
{
    const auto* found =
        std::find_if(std::begin(ReasonPhrases), std::end(ReasonPhrases),
                     [code](const ReasonPhrase& entry) { return entry.code == code; });
    return found != std::end(ReasonPhrases) ? found->phrase : " OK";
}

// English names whatever the runtime's locale, as HTTP dates want them.
constexpr const char* DayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "%a, %d %b %Y %H:%M:%S GMT" of the current UTC time.
OString HttpDate()
{
    const FILETIME now = Clock::SystemTimeAsFileTime();
    SYSTEMTIME time{};
    if (!::FileTimeToSystemTime(&now, &time) || time.wDayOfWeek > 6 || time.wMonth < 1 ||
        time.wMonth > 12)
        return {};
    char text[128] = {};
    std::snprintf(text, sizeof text, "%s, %02u %s %04u %02u:%02u:%02u GMT",
                  DayNames[time.wDayOfWeek], time.wDay, MonthNames[time.wMonth - 1], time.wYear,
                  time.wHour, time.wMinute, time.wSecond);
    return text;
}

// The NetBIOS name; when Windows cannot give it the header stays, with an empty value.
OString ComputerName()
{
    wchar_t name[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    return ::GetComputerNameW(name, &size) ? OString(name) : OString();
}

// The name of a header line: its text before the first colon.
std::wstring_view HeaderName(const OString& line)
{
    const std::wstring_view text = line.GetWideText();
    return text.substr(0, text.find(L':'));
}

OString WithoutLineBreaks(const OString& line)
{
    if (line.FindOneOf("\r\n") < 0)
        return line;
    std::wstring text = line.GetWideText();
    std::erase_if(text, [](wchar_t c) { return c == L'\r' || c == L'\n'; });
    return text.c_str();
}

// The line's bytes in the ANSI code page, whatever code page it was built in.
std::string AnsiBytes(const OString& line)
{
    OString ansi = line;
    ansi.SetCodePage(CodePage::Ansi);
    return ansi.GetNarrowText();
}

} // namespace

HttpResponse::HttpResponse()
    : m_version("HTTP/1.1")
{
    SetStatus(200);
    SetHeader("Content-Type", "application/octet-stream");
    SetHeader("Cache-Control", "no-cache");
}

void HttpResponse::SetStatus(int32_t code)
{
    m_statusCode = code;
    m_statusText = OStringFromInt(code);
    m_statusText += ReasonPhraseOf(code);
}

void HttpResponse::SetHeader(const OString& name, const OString& value)
{
    OString line = name;
    line += ": ";
    line += value;
    line = WithoutLineBreaks(line);

    const std::wstring_view wanted = HeaderName(line);
    for (OString& existing : m_headerLines)
    {
        if (existing.FindOneOf(":") >= 0 && EqualsAsciiNoCase(HeaderName(existing), wanted))
        {
            existing = line;
            return;
        }
    }
    m_headerLines.Add(line);
}

void HttpResponse::SetContentType(const OString& type)
{
    SetHeader("Content-Type", type);
}

void HttpResponse::SetContentLength(int32_t count)
{
    SetHeader("Content-Length", OStringFromInt(count));
    m_lengthOfBody = false;
}

void HttpResponse::SetBody(const void* bytes, uint32_t count, const char* contentType)
{
    SetContentType(contentType);
    m_body = ByteBuffer(bytes, count);
}

void HttpResponse::SetBinaryBody(const ByteBuffer& bytes)
{
    SetBody(bytes.data(), bytes.size(), "application/octet-stream");
}

void HttpResponse::SetTextBody(const ByteBuffer& text)
{
    uint32_t count = text.size();
    if (count != 0 && text.data()[count - 1] == 0)
        --count;
    ByteBuffer terminated(text.data(), count);
    const uint8_t terminator = 0;
    if (!terminated.Append(&terminator, 1))
        throw std::bad_alloc();
    SetBody(terminated.data(), terminated.size(), "text/plain");
}

void HttpResponse::SetStringBody(const OString& text)
{
    const char* bytes = text.GetNarrowText();
    SetBody(bytes, static_cast<uint32_t>(std::strlen(bytes)), "text/plain");
}

void HttpResponse::AddStandardHeaders()
{
    SetHeader("Date", HttpDate());
    SetHeader("Server", ComputerName());
    SetHeader("Accept-Ranges", "None");
    if (!m_body.empty())
    {
        SetContentLength(static_cast<int32_t>(m_body.size()));
        m_lengthOfBody = true;
    }
    else if (m_lengthOfBody)
    {
        // The length of a body that has gone since the last serialisation.
        const auto line =
            std::find_if(m_headerLines.begin(), m_headerLines.end(), [](const OString& l) {
                return EqualsAsciiNoCase(HeaderName(l), L"Content-Length");
            });
        if (line != m_headerLines.end())
            m_headerLines.RemoveAt(static_cast<int>(line - m_headerLines.begin()));
        m_lengthOfBody = false;
    }
}

bool HttpResponse::Serialize(ByteBuffer& output)
{
    AddStandardHeaders();
    std::string head = AnsiBytes(m_version) + ' ' + AnsiBytes(m_statusText) + "\r\n";
    for (const OString& line : m_headerLines)
        head += AnsiBytes(line) + "\r\n";
    head += "\r\n";

    ByteBuffer bytes;
    if (!bytes.Resize(static_cast<uint32_t>(head.size())) ||
        !bytes.Append(m_body.data(), m_body.size()))
        throw std::bad_alloc();
    std::memcpy(bytes.data(), head.data(), head.size());
    output = std::move(bytes);
    return true;
}
