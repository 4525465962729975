// "/smart_card": the element's content is the data for a smart card that the printer encodes
// into the label; the driver's modules do the encoding. The data never reach the printer as
// print data.
#pragma once

class ZARP_Document;

struct ZARP_Element_SmartCard
{
    // The end-tag handler; its context is the port. Hands the content to the port's modules
    // and empties it. Always true: what the modules report goes to the port's status.
    static bool Handle(ZARP_Document* document, void* context);
};
