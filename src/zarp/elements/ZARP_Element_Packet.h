// "/packet": sends its content to the printer at once instead of letting it flow outward, so
// that a request can reach the printer ahead of the data that surround it.
#pragma once

class ZARP_Document;

struct ZARP_Element_Packet
{
    // The end-tag handler; its context is the port.
    static bool Handle(ZARP_Document* document, void* context);
};
