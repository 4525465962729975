// "/state": one property of the port's printer or of its status monitor per element, named by
// "name" with "get" as the action (both in any letter case). Reading a status property tells
// the monitor that a client watches the status.
#pragma once

#include "core/strings/OString.h"

class PortContext;
class ZARP_Document;

struct ZARP_Element_State
{
    // The end-tag handler; its context is the port. The answer joins the element's content.
    // Always true: an unknown property answers nothing.
    static bool Handle(ZARP_Document* document, void* context);

    // "Status Details": one "code,message,severity" entry per status code, joined by "|", in
    // UTF-8. Nothing in the messages is escaped.
    static OString BuildStatusDetails(PortContext& port, const OString& language);
};
