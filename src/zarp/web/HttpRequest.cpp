#include "zarp/web/HttpRequest.h"

#include "core/strings/Codecs.h"

#include <algorithm>
#include <optional>
#include <string>

namespace
{

constexpr std::string_view Blanks = " \t";
constexpr std::string_view Whitespace = " \t\r\n";
constexpr std::string_view FormContentType = "application/x-www-form-urlencoded";

std::string_view TrimLeft(std::string_view text, std::string_view set) noexcept
{
    text.remove_prefix(std::min(text.find_first_not_of(set), text.size()));
    return text;
}

std::string_view TrimRight(std::string_view text, std::string_view set) noexcept
{
    const size_t last = text.find_last_not_of(set);
    return text.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

std::string_view Trim(std::string_view text, std::string_view set) noexcept
{
    return TrimLeft(TrimRight(text, set), set);
}

OString AnsiText(std::string_view bytes)
{
    OString text;
    text.AssignNarrowN(bytes.data(), static_cast<int>(bytes.size()));
    return text;
}

std::string_view NarrowView(const OString& text)
{
    const char* narrow = text.GetNarrowText();
    return narrow != nullptr ? narrow : "";
}

struct Span
{
    size_t position;
    size_t length;
};

// The terminator of the request line: its line feed, with the carriage return before it. A byte
// 0 before it, or none within the input, leaves the request without a request line.
std::optional<Span> FindRequestLineEnd(std::string_view request) noexcept
{
    const size_t end = request.find_first_of(std::string_view("\0\n", 2));
    if (end == std::string_view::npos || request[end] == '\0')
        return std::nullopt;
    if (end > 0 && request[end - 1] == '\r')
        return Span{end - 1, 2};
    return Span{end, 1};
}

// The blank line that ends the header block, searched from the request line's own terminator,
// so that a request without header lines ends right there. The longer separators are tried
// first, and only where they fit into the input.
std::optional<Span> FindHeaderEnd(std::string_view request, size_t from) noexcept
{
    for (size_t position = from; position + 2 <= request.size(); ++position)
    {
        const std::string_view rest = request.substr(position);
        if (rest[0] == '\0')
            return std::nullopt;
        if (rest.starts_with("\r\n\r\n"))
            return Span{position, 4};
        if (rest.starts_with("\n\r\n") || rest.starts_with("\r\n\n"))
            return Span{position, 3};
        if (rest.starts_with("\n\n"))
            return Span{position, 2};
    }
    return std::nullopt;
}

} // namespace

HttpRequest::HttpRequest()
    : m_method("GET")
    , m_version("HTTP/1.1")
    , m_url("/")
{
}

bool HttpRequest::Parse(const void* request, int32_t length)
{
    if (request == nullptr || length <= 0)
        return false;
    const std::string_view bytes(static_cast<const char*>(request), static_cast<size_t>(length));

    const std::optional<Span> lineEnd = FindRequestLineEnd(bytes);
    if (!lineEnd || !ParseRequestLine(bytes.substr(0, lineEnd->position)))
        return false;
    if (lineEnd->position + 2 > bytes.size())
        return false;
    const std::optional<Span> headerEnd = FindHeaderEnd(bytes, lineEnd->position);
    if (!headerEnd)
        return false;

    m_headerLines.RemoveAll();
    const size_t blockStart = lineEnd->position + lineEnd->length;
    if (headerEnd->position > blockStart)
        ParseHeaderLines(bytes.substr(blockStart, headerEnd->position - blockStart));

    const std::string_view body = bytes.substr(headerEnd->position + headerEnd->length);
    return body.empty() || ParseBody(body);
}

bool HttpRequest::ParseRequestLine(std::string_view line)
{
    line = TrimLeft(line, Blanks);
    const size_t methodEnd = line.find_first_of(Blanks);
    if (methodEnd == std::string_view::npos)
        return false;
    m_method = AnsiText(line.substr(0, methodEnd));

    const std::string_view rest = TrimLeft(line.substr(methodEnd), Blanks);
    const size_t urlEnd = rest.find_first_of(Blanks);
    std::string_view url;
    if (urlEnd != std::string_view::npos)
    {
        url = rest.substr(0, urlEnd);
        m_version = AnsiText(TrimRight(TrimLeft(rest.substr(urlEnd), Blanks), Whitespace));
    }
    else
    {
        url = TrimRight(rest, Whitespace);
        m_version = "HTTP/1.0";
    }

    const size_t query = url.find('?');
    if (query != std::string_view::npos)
    {
        ParseParameters(url.substr(query + 1));
        url = url.substr(0, query);
    }
    m_url = UrlDecode(AnsiText(url));
    return !m_method.IsEmpty() && !m_url.IsEmpty();
}

void HttpRequest::ParseHeaderLines(std::string_view block)
{
    // Every piece counts, an empty one too; lines are neither unfolded nor checked.
    for (size_t start = 0;;)
    {
        const size_t end = block.find('\n', start);
        m_headerLines.Add(AnsiText(Trim(block.substr(start, end - start), Whitespace)));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
}

bool HttpRequest::ParseBody(std::string_view body)
{
    // A body longer than Content-Length is kept whole; a shorter one means the request was cut.
    const OString contentLength = GetHeader("Content-Length");
    if (!contentLength.IsEmpty() &&
        static_cast<int64_t>(body.size()) <
            static_cast<int64_t>(DecimalValue(contentLength.GetNarrowText())))
        return false;
    m_body = ByteBuffer(body.data(), static_cast<uint32_t>(body.size()));

    // Exactly this type: one with a character set behind it is stored, not parsed.
    if (NarrowView(GetHeader("Content-Type")) == FormContentType)
        ParseParameters(body);
    return true;
}

void HttpRequest::ParseParameters(std::string_view text)
{
    // Taken as text, which ends at its first byte 0.
    text = text.substr(0, text.find('\0'));
    for (size_t start = 0; start < text.size();)
    {
        size_t end = text.find('&', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view pair = Trim(text.substr(start, end - start), Whitespace);
        start = end + 1;
        const size_t equals = pair.find('=');
        if (equals == std::string_view::npos)
            continue;
        // Room first, so that a failing allocation leaves the two arrays the same length.
        const OString name = UrlDecode(AnsiText(pair.substr(0, equals)));
        const OString value = UrlDecode(AnsiText(pair.substr(equals + 1)));
        m_parameterNames.Reserve(m_parameterNames.GetCount() + 1);
        m_parameterValues.Reserve(m_parameterValues.GetCount() + 1);
        m_parameterNames.Add(name);
        m_parameterValues.Add(value);
    }
}

OString HttpRequest::GetHeader(const OString& name) const
{
    OString wanted = name;
    wanted.SetCodePage(CodePage::Ansi);
    const std::string_view wantedName = NarrowView(wanted);
    for (const OString& line : m_headerLines)
    {
        // The name is everything before the first colon, blanks included.
        const std::string_view text = NarrowView(line);
        const size_t colon = text.find(':');
        if (colon != std::string_view::npos && EqualsAsciiNoCase(text.substr(0, colon), wantedName))
            return AnsiText(Trim(text.substr(colon + 1), Whitespace));
    }
    return {};
}

OString HttpRequest::GetParameter(const OString& name) const
{
    for (int i = 0; i < m_parameterNames.GetCount(); ++i)
    {
        if (CompareNoCaseWide(m_parameterNames[i].GetWideText(), name.GetWideText()) == 0)
        {
            OString value = m_parameterValues[i];
            value.TrimWhitespace();
            return value;
        }
    }
    return {};
}
