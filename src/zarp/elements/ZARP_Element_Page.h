// "/page": the data up to here make a page of "quantity" labels of length "pitch". The output
// path closes the page once it has sent the data that follow (page records, odometer, and the
// page's verification when the settings ask for it).
#pragma once

class ZARP_Document;

struct ZARP_Element_Page
{
    // The end-tag handler; its context is the port. The content flows outward unchanged.
    static bool Handle(ZARP_Document* document, void* context);
};
