// The calls of the host's web server. Each is a few lines inside one exception frame on the
// module's event log: the server handle is resolved (a handle that does not resolve fails the
// call with one message of the handle's and one of the export's), and the handler does the work.
// Only the restart routine's store runs without a frame; it cannot fault.
#include "core/containers/OHandle.h"
#include "core/log/EventLogLevel.h"
#include "core/log/OEventLog.h"
#include "interface/VuzOvuInterface.h"
#include "portmon/ModuleEventLog.h"
#include "portmon/VuzOvuExceptionHandler.h"
#include "zarp/web/ServerRestart.h"
#include "zarp/web/WebServerHandler.h"

#include <algorithm>

namespace
{

constexpr uint32_t InterfaceVersion = 1;

struct ServerCall
{
    const char* name;
    const char* unresolved; // the export's message for a server handle that does not resolve
};

constexpr ServerCall HandleRequestCall{"WSIE_HandleServerRequest", "Null handle"};
constexpr ServerCall ResponseLengthCall{"WSIE_GetResponseLength", "Invalid or Null server handle"};
constexpr ServerCall GetResponseCall{"WSIE_GetResponse", "Null or invalid serverHandle"};
constexpr ServerCall ReleaseResponseCall{"WSIE_ReleaseResponse", "serverHandle null or invalid"};

template <typename Result, typename Body>
Result RunInWebFrame(const char* name, Result failure, Body&& body) noexcept
{
    VuzOvuExceptionHandler frame(name);
    frame.SetEventLog(GetModuleEventLog());
    return RunInExceptionFrame(frame, failure, body);
}

template <typename Result, typename Body>
Result RunServerCall(const ServerCall& call, uint64_t server, Result failure, Body&& body) noexcept
{
    return RunInWebFrame(call.name, failure, [&]() -> Result {
        const auto log = GetModuleEventLog();
        WebServerHandler* handler = OHandle<uint64_t, WebServerHandler>::GetPointer(log, server);
        if (handler == nullptr)
        {
            if (EventLogText::IsEnabled(log, EventLogLevel::Error))
                log->Log(OString(call.name) + ": " + call.unresolved, EventLogLevel::Error);
            return failure;
        }
        return body(*handler);
    });
}

} // namespace

extern "C"
{

    void WINAPI WSIE_GetInterfaceVersionsSupported(uint32_t* versions, uint32_t count)
    {
        RunInWebFrame("WSIE_GetInterfaceVersionsSupported", FALSE, [&]() -> BOOL {
            if (versions == nullptr || count == 0)
                return FALSE;
            versions[0] = InterfaceVersion;
            std::fill(versions + 1, versions + count, 0u);
            return TRUE;
        });
    }

    // Every call makes a handler of its own; the earlier ones stay valid.
    uint64_t WINAPI WSIE_WebServerInitialize()
    {
        return RunInWebFrame("WSIE_WebServerInitialize", uint64_t{0},
                             [] { return WebServerHandler::Create(); });
    }

    uint64_t WINAPI WSIE_HandleServerRequest(uint64_t server, const char* request, uint32_t length,
                                             const wchar_t* client, void* hostPointer,
                                             BOOL* persist)
    {
        return RunServerCall(HandleRequestCall, server, uint64_t{0}, [&](WebServerHandler& h) {
            return h.HandleServerRequest(request, length, client, hostPointer, persist);
        });
    }

    uint32_t WINAPI WSIE_GetResponseLength(uint64_t server, uint64_t response)
    {
        return RunServerCall(ResponseLengthCall, server, uint32_t{0},
                             [&](WebServerHandler& h) { return h.GetResponseLength(response); });
    }

    BOOL WINAPI WSIE_GetResponse(uint64_t server, uint64_t response, void* buffer, uint32_t size)
    {
        return RunServerCall(GetResponseCall, server, BOOL{FALSE}, [&](WebServerHandler& h) {
            return h.GetResponse(response, buffer, size);
        });
    }

    BOOL WINAPI WSIE_ReleaseResponse(uint64_t server, uint64_t response)
    {
        return RunServerCall(ReleaseResponseCall, server, BOOL{FALSE},
                             [&](WebServerHandler& h) { return h.ReleaseResponse(response); });
    }

    void WINAPI WSIE_SetZARPServerRestartRoutine(ZarpServerRestartRoutine routine)
    {
        ServerRestart::SetRoutine(routine);
    }

} // extern "C"
