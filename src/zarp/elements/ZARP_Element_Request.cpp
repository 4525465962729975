#include "zarp/elements/ZARP_Element_Request.h"

#include "core/base/Clock.h"
#include "core/strings/Codecs.h"
#include "core/sync/OSynchronizer.h"
#include "portmon/PortContext.h"
#include "zarp/elements/ElementAttributes.h"

#include <cstring>
#include <memory>
#include <new>
#include <string_view>

namespace
{

// A time attribute that is absent, empty or -1 leaves the monitor's setting in force.
constexpr int32_t NotSet = -1;

enum class ReadValue
{
    None,
    Name,
    Status,
    Command,
    Response,
    Dump,
};

constexpr ZarpElement::NamedValue<ReadValue> ReadValues[] = {
    {"name", ReadValue::Name},       {"status", ReadValue::Status},
    {"command", ReadValue::Command}, {"response", ReadValue::Response},
    {"dump", ReadValue::Dump},
};

OString Utf8Attribute(const ZARP_Document& document, const char* name)
{
    return MakeOStringFromUTF8(ZarpElement::Attribute(document, name, ""));
}

int32_t TimeAttribute(const ZARP_Document& document, const char* name)
{
    const char* text = ZarpElement::Attribute(document, name, "");
    return *text != '\0' ? ZarpElement::DecimalValue(text) : NotSet;
}

int32_t TimeoutAttribute(const ZARP_Document& document, const char* name)
{
    const int32_t value = TimeAttribute(document, name);
    return value != NotSet ? value : 0;
}

// Ticks from now, or 0 (at once, never) for values of 0 and below.
uint64_t FromNow(uint64_t now, int32_t ms)
{
    return ms > 0 ? now + static_cast<uint64_t>(ms) : 0;
}

void Queue(PortContext& port, const ZARP_Document& document, const ZARP_Buffer& content)
{
    auto request = std::make_unique<QueryRequest>();
    request->id = Utf8Attribute(document, "id");
    request->name = Utf8Attribute(document, "name");
    request->queryId = MakeOStringFromUTF8(document.GetAttribute(OString("query"), "id", ""));
    request->queryName = MakeOStringFromUTF8(document.GetAttribute(OString("query"), "name", ""));
    if (!request->command.Assign(content.Data(), static_cast<uint32_t>(content.Length())))
        throw std::bad_alloc();
    // Attribute values come with their percent escapes decoded; a pattern's XML entities are
    // decoded here.
    request->responsePattern = DecodeXmlEntities(Utf8Attribute(document, "responsePattern"));
    const char* options = ZarpElement::Attribute(document, "parameters", "");
    request->options.AssignNarrowN(options, static_cast<int>(std::strlen(options)));

    const uint64_t now = Clock::Ticks();
    request->lastChange = now;
    request->sendTimeout = TimeoutAttribute(document, "sendTimeout");
    request->receiveStartTimeout = TimeoutAttribute(document, "receiveStartTimeout");
    request->receiveIntervalTimeout = TimeoutAttribute(document, "receiveIntervalTimeout");
    request->nextRun = FromNow(now, TimeAttribute(document, "startTime"));
    request->expiry = FromNow(now, TimeAttribute(document, "expirationTime"));
    const int32_t repeat = TimeAttribute(document, "repeatInterval");
    request->repeatInterval = repeat > 0 ? static_cast<uint64_t>(repeat) : 0;

    QueryQueue& queue = port.GetStatusMonitor().GetQueryQueue();
    {
        OScopedLock lock(queue.GetLock());
        queue.Append(std::move(request));
    }
    port.GetStatusEvents().SignalQueryWork();
}

std::string_view BytesOf(const ByteBuffer& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void Read(PortContext& port, const ZARP_Document& document, ZARP_Buffer& content)
{
    const std::unique_ptr<QueryRequest> request = port.GetStatusMonitor().GetQueryQueue().GetCopy(
        Utf8Attribute(document, "query"), Utf8Attribute(document, "id"));
    content.Clear();
    if (request == nullptr)
        return;
    switch (ZarpElement::FindNamedValue(ZarpElement::Attribute(document, "get", ""), ReadValues,
                                        ReadValue::None))
    {
    case ReadValue::Name:
        return ZarpElement::AppendContent(content, ZarpElement::Utf8Text(request->name));
    case ReadValue::Status:
        return content.AppendInt(static_cast<int32_t>(request->status));
    case ReadValue::Command:
        return ZarpElement::AppendContent(content, BytesOf(request->command));
    case ReadValue::Response:
        return ZarpElement::AppendContent(content, BytesOf(request->response));
    case ReadValue::Dump:
        return ZarpElement::AppendContent(content, request->Dump().GetNarrowText());
    case ReadValue::None:
        return;
    }
}

} // namespace

bool ZARP_Element_Request::Handle(ZARP_Document* document, void* context)
{
    auto& port = *static_cast<PortContext*>(context);
    const std::string_view name = ZarpElement::Attribute(*document, "name", "");
    const std::string_view id = ZarpElement::Attribute(*document, "id", "");
    const std::string_view get = ZarpElement::Attribute(*document, "get", "");
    const std::string_view query = ZarpElement::Attribute(*document, "query", "");
    if (!name.empty() && id.empty())
        return false;
    if (!name.empty() && get.empty())
    {
        Queue(port, *document, document->GetCurrentBuffer());
        return true;
    }
    if (id.empty() || query.empty())
        return false;
    Read(port, *document, document->GetCurrentBuffer());
    return true;
}
