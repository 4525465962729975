// ZARP text that reaches the port from outside the print stream: requests that the spooler's
// relay stores in the registry, requests written into a printer-data value name, the status
// module's requests and the web's. Each runs in a document of its own, with the same element
// handlers as the print stream, and the document's top-level text is the answer.
#include "portmon/PortContext.h"

#include "core/registry/ORegistry.h"
#include "zarp/elements/ZARP_Element_Cleaning.h"
#include "zarp/elements/ZARP_Element_Clock.h"
#include "zarp/elements/ZARP_Element_End.h"
#include "zarp/elements/ZARP_Element_InputBuffer.h"
#include "zarp/elements/ZARP_Element_Job.h"
#include "zarp/elements/ZARP_Element_Log.h"
#include "zarp/elements/ZARP_Element_MacAddress.h"
#include "zarp/elements/ZARP_Element_Network.h"
#include "zarp/elements/ZARP_Element_Packet.h"
#include "zarp/elements/ZARP_Element_Page.h"
#include "zarp/elements/ZARP_Element_Port.h"
#include "zarp/elements/ZARP_Element_Query.h"
#include "zarp/elements/ZARP_Element_Request.h"
#include "zarp/elements/ZARP_Element_RfidLog.h"
#include "zarp/elements/ZARP_Element_Serial.h"
#include "zarp/elements/ZARP_Element_Settings.h"
#include "zarp/elements/ZARP_Element_SmartCard.h"
#include "zarp/elements/ZARP_Element_State.h"
#include "zarp/elements/ZARP_Element_TransactId.h"

#include <cstring>
#include <new>
#include <string_view>
#include <vector>

namespace
{

struct PortHandler
{
    const char* path;
    ZARP_HandlerFunction function;
};

// A document runs the first handler whose path matches, so this order is part of what callers
// see. "/name" runs at the end tag, a bare name at the start tag.
constexpr PortHandler PortHandlers[] = {
    {"/packet", &ZARP_Element_Packet::Handle},
    {"/page", &ZARP_Element_Page::Handle},
    {"end", &ZARP_Element_End::Handle},
    {"/input_buffer", &ZARP_Element_InputBuffer::Handle},
    {"/job", &ZARP_Element_Job::Handle},
    {"/network", &ZARP_Element_Network::Handle},
    {"/port", &ZARP_Element_Port::Handle},
    {"/query", &ZARP_Element_Query::Handle},
    {"/request", &ZARP_Element_Request::Handle},
    {"/settings", &ZARP_Element_Settings::Handle},
    {"/state", &ZARP_Element_State::Handle},
    {"/smart_card", &ZARP_Element_SmartCard::Handle},
    {"/clock", &ZARP_Element_Clock::Handle},
    {"/cleaning", &ZARP_Element_Cleaning::Handle},
    {"/log", &ZARP_Element_Log::Handle},
    {"/serial", &ZARP_Element_Serial::Handle},
    {"/macaddress", &ZARP_Element_MacAddress::Handle},
    {"/transactid", &ZARP_Element_TransactId::Handle},
    {"/rfid_log", &ZARP_Element_RfidLog::Handle},
};

constexpr std::string_view RootTag = "<zarp>";
constexpr std::string_view StoredRequestPrefix = "ZARP:";
constexpr std::string_view MonitoringEnabledName = "Monitoring Enabled";
constexpr const char* StoredRequestKey = "LOCAL:ZARP/";
// The caller's buffer receives the answer's length, which it then reads from the registry.
constexpr DWORD StoredAnswerSize = sizeof(uint32_t);

// The relay's ids are hexadecimal digits; an id that could name another key, or the key itself,
// is refused rather than joined into the path.
bool IsRequestId(std::string_view id)
{
    return !id.empty() && id.find_first_of("/\\:") == std::string_view::npos;
}

bool FailTooSmall(DWORD needed, DWORD* returned)
{
    if (returned != nullptr)
        *returned = needed;
    ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
}

// The bytes are the content of a root whose tags are not sent. No closing tag follows: what an
// element left open at the end is dropped with the document.
void RunZARPRequest(PortContext& port, const char* bytes, size_t length, ByteBuffer& answer)
{
    ZARP_Document document;
    document.SetDefaultHandler(&PortContext::CollectZARPOutput, &answer);
    port.RegisterZARPHandlers(&document);
    document.Parse(RootTag.data(), static_cast<int32_t>(RootTag.size()));
    document.Parse(bytes, static_cast<int32_t>(length));
}

// A value name that begins with '<' is itself the request; the answer goes to the caller.
bool RunInlineRequest(PortContext& port, std::string_view request, void* out, DWORD outSize,
                      DWORD* returned)
{
    ByteBuffer answer;
    RunZARPRequest(port, request.data(), request.size(), answer);
    const DWORD room = out != nullptr ? outSize : 0;
    if (answer.size() > room)
        return FailTooSmall(answer.size(), returned);
    if (room != 0 && !answer.empty())
        std::memcpy(out, answer.data(), answer.size());
    if (returned != nullptr)
        *returned = answer.size();
    return true;
}

OString StoredRequestPath(std::string_view id)
{
    OString idText;
    idText.AssignNarrowN(id.data(), static_cast<int>(id.size()));
    return OString(StoredRequestKey) + idText;
}

// The relay's request bytes, no terminator; empty when the value cannot be read or holds none.
std::vector<char> ReadStoredRequest(ORegistry& registry, const OString& path)
{
    DWORD size = 0;
    DWORD type = REG_NONE;
    if (!registry.GetValueInfo(path, &size, &type) || size == 0)
        return {};
    std::vector<char> request(size);
    const int read = registry.QueryValue(path, request.data(), size);
    request.resize(read > 0 ? static_cast<size_t>(read) : 0);
    return request;
}

// "ZARP:" printer name "," id: runs the request that the relay stored under the id and puts
// the answer in its place; the caller learns the answer's length.
bool RunStoredRequest(PortContext& port, std::string_view printerAndId, void* out, DWORD outSize,
                      DWORD* returned)
{
    const size_t comma = printerAndId.find(',');
    if (comma == std::string_view::npos)
    {
        if (returned != nullptr)
            *returned = 0;
        return false;
    }
    const std::string_view printerName = printerAndId.substr(0, comma);
    const std::string_view id = printerAndId.substr(comma + 1);
    if (printerName.empty())
        return false;
    OString printer;
    printer.AssignNarrowN(printerName.data(), static_cast<int>(printerName.size()));
    port.ChangePrinterName(printer);
    if (!IsRequestId(id) || returned == nullptr)
        return false;

    const OString path = StoredRequestPath(id);
    ORegistry registry;
    const std::vector<char> request = ReadStoredRequest(registry, path);
    if (request.empty())
        return false;
    ByteBuffer answer;
    RunZARPRequest(port, request.data(), request.size(), answer);
    if (registry.SetValue(path, answer.data(), answer.size(), REG_BINARY) < 1)
        return false; // an empty answer too: the relay then reads nothing
    if (out == nullptr || outSize < StoredAnswerSize)
        return FailTooSmall(StoredAnswerSize, returned);
    const uint32_t length = answer.size();
    std::memcpy(out, &length, sizeof length);
    *returned = StoredAnswerSize;
    return true;
}

} // namespace

void PortContext::RegisterZARPHandlers(ZARP_Document* document)
{
    for (const auto& [path, function] : PortHandlers)
        document->AddHandler(path, function, this);
}

bool PortContext::CollectZARPOutput(ZARP_Document* document, void* answer)
{
    const ZARP_Buffer& text = document->GetCurrentBuffer();
    if (!static_cast<ByteBuffer*>(answer)->Append(text.Data(),
                                                  static_cast<uint32_t>(text.Length())))
        throw std::bad_alloc();
    return true;
}

void PortContext::HandleZARPRequest(const char* text, ByteBuffer& answer)
{
    RunZARPRequest(*this, text, text != nullptr ? std::strlen(text) : 0, answer);
}

bool PortContext::GetPrinterDataFromPort(const char* valueName, void* out, DWORD outSize,
                                         DWORD* returned)
{
    if (valueName == nullptr)
        return false;
    const std::string_view name(valueName);
    if (name.starts_with(StoredRequestPrefix))
        return RunStoredRequest(*this, name.substr(StoredRequestPrefix.size()), out, outSize,
                                returned);
    if (name.starts_with('<'))
        return RunInlineRequest(*this, name, out, outSize, returned);
    if (name.starts_with(MonitoringEnabledName))
        return AnswerMonitoringEnabled(out, outSize, returned);
    return false;
}
