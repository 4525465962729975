#include "zarp/elements/ZARP_Element_SmartCard.h"

#include "portmon/PortContext.h"
#include "zarp/elements/ElementAttributes.h"

bool ZARP_Element_SmartCard::Handle(ZARP_Document* document, void* context)
{
    auto& port = *static_cast<PortContext*>(context);
    const OString reader = MakeOStringFromUTF8(ZarpElement::Attribute(*document, "reader", ""));
    const OString type = MakeOStringFromUTF8(ZarpElement::Attribute(*document, "type", ""));
    const char* copiesText = ZarpElement::Attribute(*document, "copies", "");
    const int32_t copies = *copiesText == '\0' ? 1 : ZarpElement::DecimalValue(copiesText);

    ZARP_Buffer& content = document->GetCurrentBuffer();
    port.EncodeSmartCard(reader, type, copies, reinterpret_cast<const BYTE*>(content.Data()),
                         static_cast<uint32_t>(content.Length()));
    content.Clear();
    return true;
}
