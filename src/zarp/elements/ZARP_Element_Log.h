// "/log": a client's message for the port's status window log. Every element is numbered, in
// the order in which the process handles them, whether or not it writes anything.
#pragma once

class ZARP_Document;

struct ZARP_Element_Log
{
    // The end-tag handler; its context is the port. Writes only for the "file" "status window"
    // and leaves the content alone. Always true.
    static bool Handle(ZARP_Document* document, void* context);
};
