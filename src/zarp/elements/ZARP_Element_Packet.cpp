#include "zarp/elements/ZARP_Element_Packet.h"

#include "portmon/PortContext.h"

bool ZARP_Element_Packet::Handle(ZARP_Document* document, void* context)
{
    // What the printer does not take is held by the document, which pauses the parse; in a
    // request's document the held rest goes with the document.
    PortContext::HandleOutput(document, context);
    document->GetCurrentBuffer().Clear();
    return true;
}
