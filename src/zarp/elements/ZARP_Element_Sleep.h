// "/sleep": holds the parsing thread for "time" milliseconds, so that a printer gets a moment
// between two parts of a stream. Built into every document.
#pragma once

class ZARP_Document;

struct ZARP_Element_Sleep
{
    // The end-tag handler; takes no context. The content flows outward unchanged.
    static bool Handle(ZARP_Document* document, void* context);
};
