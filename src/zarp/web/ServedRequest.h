// One request as the web handler serves it: the parsed request, what the host passed with it,
// and the response that the answer fills. Each path's answer is a function of its own; every
// event that one writes is the request handler's and carries its name.
#pragma once

#include "core/log/OEventLog.h"
#include "core/strings/OString.h"
#include "portmon/ModuleEventLog.h"
#include "zarp/web/HttpRequest.h"
#include "zarp/web/HttpResponse.h"

#include <windows.h>

#include <cstdint>

class WebServerHandler;

struct ServedRequest
{
    const HttpRequest& request;
    const wchar_t* client; // the host's text for the client, never null
    BOOL* persist;         // never null; only "/zarp" writes it
    HttpResponse& response;
};

// The text is made only when the module log lets the level through.
template <typename MakeText>
void LogRequestEvent(uint32_t level, MakeText&& makeText)
{
    const auto log = GetModuleEventLog();
    if (EventLogText::IsEnabled(log, level))
        log->Log(OString("WebServerHandler::HandleServerRequest: ") + makeText(), level);
}

// "/zarp": runs the request's ZARP text against the port of the printer or share it names.
void AnswerZarpRequest(WebServerHandler& handler, const ServedRequest& served);
