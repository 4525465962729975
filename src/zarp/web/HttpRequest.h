// HttpRequest: one raw request from the host's web server, taken apart into its request line,
// header lines, parameters (query string, then a form-encoded body) and body. It reads nothing
// beyond the length it is given and keeps no state beyond the one request; it belongs to the
// thread that parses it.
#pragma once

#include "core/strings/ByteBuffer.h"
#include "core/strings/OString.h"
#include "core/strings/OStringArray.h"

#include <cstdint>
#include <string_view>

class HttpRequest
{
public:
    HttpRequest();

    // True when the request is well formed. Also on false the record holds what was parsed
    // before the fault, and the defaults stand for the rest: the web handler serves such a
    // request with what it has.
    bool Parse(const void* request, int32_t length);

    // The value of the first header line (or parameter) of that name, ASCII letters compared
    // without case, trimmed; empty when there is none.
    OString GetHeader(const OString& name) const;
    OString GetParameter(const OString& name) const;

    // The method, version and header lines are the received bytes in the ANSI code page; the
    // URL (without its query) and the parameters are URL-decoded UTF-8.
    const OString& GetMethod() const noexcept { return m_method; }
    const OString& GetVersion() const noexcept { return m_version; }
    const OString& GetUrl() const noexcept { return m_url; }
    const OStringArray& GetHeaderLines() const noexcept { return m_headerLines; }
    const OStringArray& GetParameterNames() const noexcept { return m_parameterNames; }
    const OStringArray& GetParameterValues() const noexcept { return m_parameterValues; }
    // Every byte behind the header block, whatever Content-Length says.
    const ByteBuffer& GetBody() const noexcept { return m_body; }

private:
    bool ParseRequestLine(std::string_view line);
    void ParseHeaderLines(std::string_view block);
    bool ParseBody(std::string_view body);
    void ParseParameters(std::string_view text);

    OString m_method;
    OString m_version;
    OString m_url;
    OStringArray m_headerLines;
    OStringArray m_parameterNames;
    OStringArray m_parameterValues; // parallel to the names
    ByteBuffer m_body;
};
