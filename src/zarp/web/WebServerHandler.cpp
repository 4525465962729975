#include "zarp/web/WebServerHandler.h"

#include "core/base/Clock.h"
#include "core/log/EventLogLevel.h"
#include "core/spooler/PrinterInfo.h"
#include "zarp/web/ResponseContainer.h"
#include "zarp/web/ServedRequest.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{

// Signatures older than this leave the list whenever another is added.
constexpr uint64_t SignatureLifetimeMs = 5000;

// The lines of "/info", in this order, each the label, the value and CR LF.
struct InfoLine
{
    const char* label;
    OString (*value)(const PrinterInfo& info);
};

constexpr InfoLine InfoLines[] = {
    {"Name: \t\t\t", [](const PrinterInfo& i) { return i.GetPrinterName(); }},
    {"Share Name: \t\t", [](const PrinterInfo& i) { return i.GetShareName(); }},
    {"Monitor: \t\t", [](const PrinterInfo& i) { return i.GetMonitorName(); }},
    {"Driver Name: \t\t", [](const PrinterInfo& i) { return i.GetDriverName(); }},
    {"Driver Directory: \t", [](const PrinterInfo& i) { return i.GetDriverDirectory(); }},
    {"Driver File: \t\t", [](const PrinterInfo& i) { return i.GetPrintModule(); }},
    {"Port: \t\t\t", [](const PrinterInfo& i) { return i.GetPortName(); }},
    {"Manufacturer: \t\t", [](const PrinterInfo& i) { return i.GetManufacturer(); }},
    {"Environment: \t\t", [](const PrinterInfo& i) { return i.GetEnvironment(); }},
    {"Hardware ID: \t\t", [](const PrinterInfo& i) { return i.GetHardwareId(); }},
    {"Help File: \t\t", [](const PrinterInfo& i) { return i.GetHelpFile(); }},
    {"Location: \t\t", [](const PrinterInfo& i) { return i.GetLocation(); }},
    {"OEM: \t\t\t", [](const PrinterInfo& i) { return i.GetOemCode(); }},
    {"Print Processor: \t", [](const PrinterInfo& i) { return i.GetPrintProcessor(); }},
    {"Provider: \t\t", [](const PrinterInfo& i) { return i.GetProvider(); }},
    {"Server Name: \t\t", [](const PrinterInfo& i) { return i.GetServerName(); }},
};

// "/info": the printer as the spooler describes it; a printer it does not know gives the
// labels with empty values.
void AnswerPrinterInfo(WebServerHandler& /*handler*/, const ServedRequest& served)
{
    const OString printer = served.request.GetParameter("printer");
    if (printer.IsEmpty())
    {
        LogRequestEvent(EventLogLevel::Warning, [] {
            return OString("Printer empty. Setting status to HTTP_BAD_REQUEST");
        });
        served.response.SetStatus(400);
        return;
    }
    const PrinterInfo info(printer);
    OString text;
    for (const InfoLine& line : InfoLines)
        text += OString(line.label) + line.value(info) + "\r\n";
    served.response.SetStringBody(text);
}

void AnswerTickCount(WebServerHandler& /*handler*/, const ServedRequest& served)
{
    served.response.SetStringBody(OStringFromUInt64(Clock::Ticks()));
}

struct ServedPath
{
    const char* path;
    void (*answer)(WebServerHandler& handler, const ServedRequest& served);
};

// Paths compare exactly, with case; any other path is echoed.
constexpr ServedPath ServedPaths[] = {
    {"/zarp", &AnswerZarpRequest},
    {"/info", &AnswerPrinterInfo},
    {"/tickcount", &AnswerTickCount},
};

const ServedPath* FindServedPath(const OString& path)
{
    const auto* found = std::find_if(std::begin(ServedPaths), std::end(ServedPaths),
                                     [&](const ServedPath& p) { return path == p.path; });
    return found != std::end(ServedPaths) ? found : nullptr;
}

// The request as it came, request line, headers and body, as a text body.
void EchoRequest(const ServedRequest& served, const char* request, uint32_t length)
{
    LogRequestEvent(EventLogLevel::DetailInfo, [] { return OString("Unknown reqeust. Echoing"); });
    served.response.SetTextBody(ByteBuffer(request, length));
}

ResponseContainer* ResolveResponse(uint64_t response)
{
    return OHandle<uint64_t, ResponseContainer>::GetPointer(GetModuleEventLog(), response);
}

} // namespace

WebServerHandler::WebServerHandler()
{
    m_handle.Create(GetModuleEventLog(), this);
}

WebServerHandler::~WebServerHandler() = default;

uint64_t WebServerHandler::Create()
{
    // Never destroyed, not even when the module unloads: the handle table refers to it, and
    // web-server threads may still resolve its handle.
    // NOLINTBEGIN(clang-analyzer-cplusplus.NewDeleteLeaks)
    const auto* handler = new WebServerHandler;
    return handler->GetHandle();
    // NOLINTEND(clang-analyzer-cplusplus.NewDeleteLeaks)
}

uint64_t WebServerHandler::HandleServerRequest(const char* request, uint32_t length,
                                               const wchar_t* client, void* hostPointer,
                                               BOOL* persist)
{
    if (request == nullptr || length == 0 || client == nullptr || hostPointer == nullptr ||
        persist == nullptr)
        return 0;

    // Not tested: a request that is cut short or malformed is served with what was parsed.
    HttpRequest parsed;
    parsed.Parse(request, static_cast<int32_t>(length));
    HttpResponse response;
    response.SetHeader("Connection", parsed.GetHeader("Connection"));
    const ServedRequest served{parsed, client, persist, response};
    if (const ServedPath* path = FindServedPath(parsed.GetUrl()))
        path->answer(*this, served);
    else
        EchoRequest(served, request, length);

    // Serialised before it is registered, so that running out of memory on the way leaves no
    // response in the table under a handle that the host never got.
    auto container = std::make_unique<ResponseContainer>();
    response.Serialize(container->bytes);
    container->handle.Create(GetModuleEventLog(), container.get());
    // Registered, the container belongs to the handle table until the host releases it.
    const uint64_t id = container.release()->handle.GetId();
    LOG_AT(GetModuleEventLog(), EventLogLevel::DetailInfoH,
           "Returning Handle: 0x" + OString::HexFromUInt64(id));
    return id;
}

uint32_t WebServerHandler::GetResponseLength(uint64_t response) const
{
    const ResponseContainer* container = ResolveResponse(response);
    if (container == nullptr)
        return 0;
    const uint32_t length = container->bytes.size();
    LOG_AT(GetModuleEventLog(), EventLogLevel::DetailInfoH,
           "Returning length of: 0x" + OString::HexFromUInt32(length) + " for response handle: 0x" +
               OString::HexFromUInt64(response));
    return length;
}

BOOL WebServerHandler::GetResponse(uint64_t response, void* buffer, uint32_t size) const
{
    const ResponseContainer* container = ResolveResponse(response);
    if (container == nullptr)
        return FALSE;
    LOG_AT(GetModuleEventLog(), EventLogLevel::DetailInfoH,
           "Response handle: 0x" + OString::HexFromUInt64(response) +
               " is valid, returning the response data");
    const ByteBuffer& bytes = container->bytes;
    if (buffer == nullptr)
        return bytes.empty() && size == 0 ? TRUE : FALSE;
    auto* out = static_cast<uint8_t*>(buffer);
    if (size < bytes.size())
    {
        std::memset(out, 0, size);
        return FALSE;
    }
    if (!bytes.empty())
        std::memcpy(out, bytes.data(), bytes.size());
    std::memset(out + bytes.size(), 0, size - bytes.size());
    return TRUE;
}

BOOL WebServerHandler::ReleaseResponse(uint64_t response)
{
    ResponseContainer* container = ResolveResponse(response);
    if (container == nullptr)
        return FALSE;
    LOG_AT(GetModuleEventLog(), EventLogLevel::DetailInfoH,
           "Releasing response handle: 0x" + OString::HexFromUInt64(response));
    delete container; // its handle leaves the table with it
    return TRUE;
}

bool WebServerHandler::FindDuplicateRequest(const ZARP_RequestSignature& key, ByteBuffer& answer)
{
    OScopedLock lock(m_signatureLock);
    const auto found =
        std::find_if(m_signatures.begin(), m_signatures.end(),
                     [&](const auto& signature) { return signature->HasKeyOf(key); });
    if (found == m_signatures.end())
        return false;
    const ByteBuffer& cached = (*found)->cachedResponse;
    answer = ByteBuffer(cached.data(), cached.size());
    return true;
}

void WebServerHandler::AddRequestSignature(const std::shared_ptr<ZARP_RequestSignature>& signature)
{
    OScopedLock lock(m_signatureLock);
    signature->timeStamp = Clock::Ticks();
    m_signatures.push_front(signature);
    signature->listed = true;
    // The one just added is never dropped here, however the clock moved.
    const uint64_t now = Clock::Ticks();
    while (m_signatures.size() > 1 && now > m_signatures.back()->timeStamp + SignatureLifetimeMs)
    {
        m_signatures.back()->listed = false;
        m_signatures.pop_back();
    }
}

void WebServerHandler::RemoveRequestSignature(
    const std::shared_ptr<ZARP_RequestSignature>& signature)
{
    OScopedLock lock(m_signatureLock);
    if (signature->listed.exchange(false))
        m_signatures.remove(signature);
}
