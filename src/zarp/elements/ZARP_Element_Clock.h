// "/clock": a point in time, the machine's local time ("now") or a FILETIME number, either set
// as the printer's clock through the driver's modules ("set") or written into the content,
// formatted and encoded for the printer ("insert" with the transform "postek-date").
#pragma once

class ZARP_Document;

struct ZARP_Element_Clock
{
    // The end-tag handler; its context is the port. Always true. A number that is no valid
    // FILETIME is neither set nor inserted, and a format that cannot be used inserts nothing.
    static bool Handle(ZARP_Document* document, void* context);
};
