#include "zarp/elements/ZARP_Element_Query.h"

#include "core/base/Clock.h"
#include "core/strings/OStringArray.h"
#include "core/sync/OSynchronizer.h"
#include "portmon/ConnectionUse.h"
#include "portmon/PortContext.h"
#include "zarp/elements/ElementAttributes.h"

#include <cstring>
#include <memory>
#include <new>
#include <string_view>

namespace
{

// What "get" answers about the pass.
enum class PassValue
{
    None,
    Total,
    Current,
    Complete,
    CurrentName,
    Status,
    BytesRead,
    BytesWritten,
    Name,
    DisplayStatus,
    Response,
};

constexpr ZarpElement::NamedValue<PassValue> PassValues[] = {
    {"total", PassValue::Total},
    {"current", PassValue::Current},
    {"complete", PassValue::Complete},
    {"current name", PassValue::CurrentName},
    {"status", PassValue::Status},
    {"bytes read", PassValue::BytesRead},
    {"bytes written", PassValue::BytesWritten},
    {"name", PassValue::Name},
    {"display status", PassValue::DisplayStatus},
    {"response", PassValue::Response},
};

void Append(ByteBuffer& answer, const void* bytes, uint32_t count)
{
    if (!answer.Append(bytes, count))
        throw std::bad_alloc();
}

void AppendText(ByteBuffer& answer, const char* text)
{
    if (text != nullptr)
        Append(answer, text, static_cast<uint32_t>(std::strlen(text)));
}

void AppendNumber(ByteBuffer& answer, int64_t value)
{
    const OString text = OStringFromInt(static_cast<int>(value));
    AppendText(answer, text.GetNarrowText());
}

OString NarrowText(const char* text)
{
    OString result;
    result.AssignNarrowN(text, static_cast<int>(std::strlen(text)));
    return result;
}

// The step's command is the element's content, unless it is empty or begins with a zero byte.
// The step goes in under the query-pass lock; the query-added flag is set afterwards under the
// connection's semaphore alone, since a poll holds the semaphore when it takes the pass's lock.
void Execute(PortContext& port, const ZARP_Document& document, const ZARP_Buffer& content)
{
    StatusMonitor& monitor = port.GetStatusMonitor();
    auto step = std::make_unique<QueryProperties>();
    step->name = NarrowText(ZarpElement::Attribute(document, "name", ""));
    step->secondName = step->name;
    if (!content.IsEmpty() && content.Data()[0] != '\0' &&
        !step->command.Assign(content.Data(), static_cast<uint32_t>(content.Length())))
        throw std::bad_alloc();
    {
        OScopedLock lock(monitor.GetQueryPassLock());
        monitor.AddQueryProperties(std::move(step));
    }
    {
        ConnectionUse use(port.GetConnection());
        monitor.SetQueryAdded(true);
    }
    OScopedLock lock(monitor.GetQueryPassLock());
    monitor.SetQueryState(QueryState::Running);
}

void AppendResponse(ByteBuffer& answer, const StatusMonitor& monitor, int32_t index,
                    const OString& name)
{
    if (index >= 0)
    {
        if (const QueryProperties* step = monitor.GetQueryProperties(index))
            Append(answer, step->response.data(), step->response.size());
        return;
    }
    for (int32_t i = 0; const QueryProperties* step = monitor.GetQueryProperties(i); ++i)
    {
        if (step->name == name)
        {
            Append(answer, step->response.data(), step->response.size());
            return;
        }
    }
}

void Get(ByteBuffer& answer, StatusMonitor& monitor, const ZARP_Document& document)
{
    const char* indexText = ZarpElement::Attribute(document, "index", "");
    const int32_t index = *indexText != '\0' ? ZarpElement::DecimalValue(indexText) : -1;
    switch (ZarpElement::FindNamedValue(ZarpElement::Attribute(document, "value", ""), PassValues,
                                        PassValue::None))
    {
    case PassValue::Total:
        return AppendNumber(answer, monitor.GetQueryPropertiesCount());
    case PassValue::Current:
        return AppendNumber(answer, monitor.GetCurrentQueryIndex());
    case PassValue::Complete:
        return AppendNumber(answer, monitor.GetResponsesStored());
    case PassValue::Status:
        return AppendNumber(answer, monitor.GetQueryState());
    case PassValue::BytesRead:
        return AppendNumber(answer, static_cast<int32_t>(monitor.GetQueryBytesReceived()));
    case PassValue::BytesWritten:
        return AppendNumber(answer, static_cast<int32_t>(monitor.GetQueryBytesSent()));
    case PassValue::DisplayStatus:
        return AppendText(answer, monitor.GetQueryStateText().GetNarrowText());
    case PassValue::CurrentName: {
        OScopedLock lock(monitor.GetQueryPassLock());
        return AppendText(answer, monitor.GetQueryPropertiesString(monitor.GetCurrentQueryIndex()));
    }
    case PassValue::Name: {
        OScopedLock lock(monitor.GetQueryPassLock());
        return AppendText(answer, monitor.GetQueryPropertiesString(index));
    }
    case PassValue::Response: {
        const OString name = NarrowText(ZarpElement::Attribute(document, "name", ""));
        OScopedLock lock(monitor.GetQueryPassLock());
        return AppendResponse(answer, monitor, index, name);
    }
    case PassValue::None:
        return;
    }
}

void RunPassAction(ByteBuffer& answer, PortContext& port, const ZARP_Document& document,
                   const ZARP_Buffer& content)
{
    StatusMonitor& monitor = port.GetStatusMonitor();
    const char* action = ZarpElement::Attribute(document, "action", "");
    if (ZarpElement::EqualsNoCase(action, "execute"))
    {
        Execute(port, document, content);
    }
    else if (ZarpElement::EqualsNoCase(action, "get"))
    {
        Get(answer, monitor, document);
    }
    else if (ZarpElement::EqualsNoCase(action, "cancel"))
    {
        OScopedLock lock(monitor.GetQueryPassLock());
        monitor.SetQueryState(QueryState::Cancelled);
    }
}

// Moves the group's requests that have one status to another.
void Restate(QueryQueue& queue, const OString& id, QueryStatus from, QueryStatus to)
{
    QueryQueue::Selection group;
    queue.SelectByName(id, group);
    const uint64_t now = Clock::Ticks();
    for (QueryRequest* request : group)
    {
        if (request->status == from)
        {
            request->status = to;
            request->lastChange = now;
        }
    }
}

void RunGroupAction(ByteBuffer& answer, QueryQueue& queue, const OString& id,
                    const ZARP_Document& document)
{
    OScopedLock lock(queue.GetLock());
    if (ZarpElement::EqualsNoCase(ZarpElement::Attribute(document, "get", ""), "requests"))
    {
        QueryQueue::Selection group;
        queue.SelectByName(id, group);
        OStringArray ids;
        for (const QueryRequest* request : group)
            ids.Add(request->id);
        ids.ToUtf8Lines(answer);
        return;
    }
    const char* action = ZarpElement::Attribute(document, "action", "");
    if (ZarpElement::EqualsNoCase(action, "cancel"))
    {
        if (queue.IsBusy())
            queue.SetCancel();
        Restate(queue, id, QueryStatus::Pending, QueryStatus::Cancelled);
    }
    else if (ZarpElement::EqualsNoCase(action, "retry"))
    {
        // The next run stays as it was: a repeating request keeps its rhythm.
        Restate(queue, id, QueryStatus::Failed, QueryStatus::Pending);
    }
}

} // namespace

bool ZARP_Element_Query::Handle(ZARP_Document* document, void* context)
{
    auto& port = *static_cast<PortContext*>(context);
    ZARP_Buffer& content = document->GetCurrentBuffer();
    ByteBuffer answer;
    const OString id = MakeOStringFromUTF8(ZarpElement::Attribute(*document, "id", ""));
    if (id.IsEmpty())
        RunPassAction(answer, port, *document, content);
    else
        RunGroupAction(answer, port.GetStatusMonitor().GetQueryQueue(), id, *document);
    ZarpElement::ReplaceContent(content, answer.data(), answer.size());
    return true;
}
