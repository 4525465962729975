// "/serial": inserts the port's next daily serial number, encoded for the printer. The first
// element with the reset "daily" gives the port its generator; without one nothing is inserted.
#pragma once

class ZARP_Document;

struct ZARP_Element_Serial
{
    // The end-tag handler; its context is the port. False only without a port.
    static bool Handle(ZARP_Document* document, void* context);
};
