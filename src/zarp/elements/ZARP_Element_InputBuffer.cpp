#include "zarp/elements/ZARP_Element_InputBuffer.h"

#include "portmon/PortContext.h"
#include "zarp/elements/ElementAttributes.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace
{

constexpr uint32_t AllBytes = UINT32_MAX;

uint32_t RequestedLength(std::string_view length)
{
    if (length == "all")
        return AllBytes;
    // 0, no number at all and a negative count take all, as "all" does.
    const int32_t count = ZarpElement::DecimalValue(length.data());
    return count > 0 ? static_cast<uint32_t>(count) : AllBytes;
}

void Answer(ZARP_Document& document, const std::string& bytes)
{
    ZARP_Buffer& content = document.GetCurrentBuffer();
    content.Clear();
    ZarpElement::AppendContent(content, bytes);
}

} // namespace

bool ZARP_Element_InputBuffer::Handle(ZARP_Document* document, void* context)
{
    auto& port = *static_cast<PortContext*>(context);
    ReadBackBuffer& buffer = port.GetReadBackBuffer();
    const std::string_view action = ZarpElement::Attribute(*document, "action", "get");
    const uint32_t length = RequestedLength(ZarpElement::Attribute(*document, "length", "all"));

    if (action == "size")
        Answer(*document, std::to_string(buffer.GetLength()));
    else if (action == "check")
        Answer(*document, buffer.Peek(length));
    else if (action == "get")
        Answer(*document, buffer.Take(length));
    else if (action == "flush")
        port.ConsumeInputBuffer(length);
    else
        return false;
    return true;
}
