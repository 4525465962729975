// HttpResponse: one HTTP/1.1 response (status line, header lines, body), serialised into a
// ByteBuffer for the host's web server. A fresh response is "200 OK" with an octet-stream
// Content-Type and "Cache-Control: no-cache"; a header keeps the place where its name was first
// set. It belongs to the thread that builds it.
#pragma once

#include "core/strings/ByteBuffer.h"
#include "core/strings/OString.h"
#include "core/strings/OStringArray.h"

#include <cstdint>

class HttpResponse
{
public:
    HttpResponse();

    // The code with its reason phrase; codes without one of their own read "OK".
    void SetStatus(int32_t code);
    int32_t GetStatus() const noexcept { return m_statusCode; }
    const OString& GetStatusText() const noexcept { return m_statusText; }

    // Replaces the line of that name (ASCII letters compared without case) in place, or appends
    // one. Carriage returns and line feeds are dropped from name and value: a value echoed from a
    // request must not end the line and start headers of its own.
    void SetHeader(const OString& name, const OString& value);
    void SetContentType(const OString& type);
    void SetContentLength(int32_t count);
    const OStringArray& GetHeaderLines() const noexcept { return m_headerLines; }

    // Each replaces the body and its Content-Type. A text body ends in exactly one byte 0, which
    // the length counts (clients rely on it); a string body is the text's 8-bit form alone.
    void SetBinaryBody(const ByteBuffer& bytes);
    void SetTextBody(const ByteBuffer& text);
    void SetStringBody(const OString& text);
    const ByteBuffer& GetBody() const noexcept { return m_body; }

    // Date, Server, Accept-Ranges and, for a body, its Content-Length; again on every call, in
    // place, so a second serialisation adds no copies.
    void AddStandardHeaders();

    // The head in the ANSI code page, then the body. Always true; running out of memory throws.
    bool Serialize(ByteBuffer& output);

private:
    void SetBody(const void* bytes, uint32_t count, const char* contentType);

    OString m_version;
    int32_t m_statusCode = 0;
    OString m_statusText;
    OStringArray m_headerLines;
    ByteBuffer m_body;
    // Whether the Content-Length line is the body's own, written by AddStandardHeaders, and so
    // goes again when the body has become empty since.
    bool m_lengthOfBody = false;
};
