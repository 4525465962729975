// "/port": one property of the port per element, named by "name" with "get" as the action (both
// in any letter case): its name, kind, direction and address, the parallel port's modes, status
// and capabilities as the host's port driver gives them, and the printer's device id.
#pragma once

class ZARP_Document;

struct ZARP_Element_Port
{
    // The end-tag handler; its context is the port. "get" replaces the content by the answer
    // (nothing for a property that does not apply, or whose question fails), "set" empties it,
    // any other action leaves it. True for "get" and "set".
    static bool Handle(ZARP_Document* document, void* context);
};
