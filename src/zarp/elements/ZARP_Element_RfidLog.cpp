#include "zarp/elements/ZARP_Element_RfidLog.h"

#include "portmon/PortContext.h"
#include "zarp/elements/ElementAttributes.h"

#include <string_view>

namespace
{

// The field's key names the request to the printer too; the answer may take twice the size.
void QueryField(PortContext& port, const ZARP_Document& document, bool write)
{
    const OString field = ZarpElement::Attribute(document, "type", "");
    const int32_t size = ZarpElement::DecimalValue(ZarpElement::Attribute(document, "size", ""));
    // A negative size is as impossible as a huge one, and the port refuses both.
    port.QueryRfidLog(field, static_cast<DWORD>(size), write);
}

} // namespace

bool ZARP_Element_RfidLog::Handle(ZARP_Document* document, void* context)
{
    auto& port = *static_cast<PortContext*>(context);
    const std::string_view action = ZarpElement::Attribute(*document, "action", "");
    if (action == "set")
        QueryField(port, *document, false);
    else if (action == "write")
        QueryField(port, *document, true);
    else if (action == "start")
        port.GetJobLogger().SetRfidLogging(true);
    else if (action == "end")
        port.GetJobLogger().SetRfidLogging(false);
    document->GetCurrentBuffer().Clear();
    return true;
}
