// The host web server's side of the web exports: the calls as the host finds them in the loaded
// module, one request handed over and its response read back and released, and the response
// taken apart into its status line, header lines and body.
#pragma once

#include "FormEncoding.h"
#include "support/TestModule.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace testsupport
{

using GetInterfaceVersionsExport = void(WINAPI*)(uint32_t*, uint32_t);
using WebServerInitializeExport = uint64_t(WINAPI*)();
using HandleServerRequestExport = uint64_t(WINAPI*)(uint64_t, const char*, uint32_t, const wchar_t*,
                                                    void*, BOOL*);
using GetResponseLengthExport = uint32_t(WINAPI*)(uint64_t, uint64_t);
using GetResponseExport = BOOL(WINAPI*)(uint64_t, uint64_t, void*, uint32_t);
using ReleaseResponseExport = BOOL(WINAPI*)(uint64_t, uint64_t);
using SetRestartRoutineExport = void(WINAPI*)(void(WINAPI*)());

// A response as the host reads it.
struct HttpAnswer
{
    std::string statusLine;
    std::vector<std::string> headerLines; // "Name: value", in order
    std::string body;

    // The value of the first line of that name (exact case), or none.
    std::optional<std::string> Header(const std::string& name) const
    {
        for (const std::string& line : headerLines)
        {
            if (line.starts_with(name + ": "))
                return line.substr(name.size() + 2);
        }
        return std::nullopt;
    }
    std::vector<std::string> HeaderNames() const
    {
        std::vector<std::string> names;
        for (const std::string& line : headerLines)
            names.push_back(line.substr(0, line.find(':')));
        return names;
    }
};

// Takes a serialised response apart, with a test failure for anything that is not a complete
// HTTP/1.1 response: a status line, header lines of "name: value", a blank line, and a body of
// exactly the Content-Length (none without one).
inline HttpAnswer ParseHttpAnswer(const std::string& bytes)
{
    HttpAnswer answer;
    const size_t headEnd = bytes.find("\r\n\r\n");
    if (headEnd == std::string::npos)
    {
        ADD_FAILURE() << "no end of the head in " << bytes;
        return answer;
    }
    std::vector<std::string> lines;
    for (size_t start = 0; start <= headEnd;)
    {
        const size_t end = bytes.find("\r\n", start);
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    answer.statusLine = lines.front();
    answer.headerLines.assign(lines.begin() + 1, lines.end());
    answer.body = bytes.substr(headEnd + 4);
    EXPECT_TRUE(answer.statusLine.starts_with("HTTP/1.1 ") && answer.statusLine.size() > 13)
        << answer.statusLine;
    for (const std::string& line : answer.headerLines)
        EXPECT_NE(line.find(": "), std::string::npos) << line;
    const auto length = answer.Header("Content-Length");
    EXPECT_EQ(length.value_or("0"), std::to_string(answer.body.size()));
    return answer;
}

using ::UrlEncoded;

inline std::string UrlEncoded(const OString& text)
{
    OString utf8 = text;
    utf8.SetCodePage(CodePage::Utf8);
    return UrlEncoded(std::string(utf8.GetNarrowText()));
}

struct WebExports
{
    explicit WebExports(const LoadedModule& module)
        : versions(module.Export<GetInterfaceVersionsExport>("WSIE_GetInterfaceVersionsSupported"))
        , initialize(module.Export<WebServerInitializeExport>("WSIE_WebServerInitialize"))
        , handle(module.Export<HandleServerRequestExport>("WSIE_HandleServerRequest"))
        , length(module.Export<GetResponseLengthExport>("WSIE_GetResponseLength"))
        , read(module.Export<GetResponseExport>("WSIE_GetResponse"))
        , release(module.Export<ReleaseResponseExport>("WSIE_ReleaseResponse"))
        , setRestart(module.Export<SetRestartRoutineExport>("WSIE_SetZARPServerRestartRoutine"))
    {
    }

    bool AllFound() const
    {
        return versions && initialize && handle && length && read && release && setRestart;
    }

    // The response's bytes, read as the host reads them; empty when the handle gives none.
    std::string Read(uint64_t server, uint64_t response) const
    {
        std::string bytes(length(server, response), '\0');
        if (!bytes.empty())
        {
            EXPECT_TRUE(read(server, response, bytes.data(), static_cast<uint32_t>(bytes.size())));
        }
        return bytes;
    }

    // One request handed over, its response read and released; empty when it got handle 0.
    std::string Exchange(uint64_t server, const std::string& request, BOOL* persist = nullptr,
                         const wchar_t* client = L"127.0.0.1") const
    {
        BOOL ownPersist = FALSE;
        int hostData = 0;
        const uint64_t response =
            handle(server, request.data(), static_cast<uint32_t>(request.size()), client, &hostData,
                   persist != nullptr ? persist : &ownPersist);
        if (response == 0)
            return {};
        std::string bytes = Read(server, response);
        EXPECT_TRUE(release(server, response));
        return bytes;
    }

    HttpAnswer Ask(uint64_t server, const std::string& request, BOOL* persist = nullptr) const
    {
        return ParseHttpAnswer(Exchange(server, request, persist));
    }

    GetInterfaceVersionsExport versions;
    WebServerInitializeExport initialize;
    HandleServerRequestExport handle;
    GetResponseLengthExport length;
    GetResponseExport read;
    ReleaseResponseExport release;
    SetRestartRoutineExport setRestart;
};

} // namespace testsupport
