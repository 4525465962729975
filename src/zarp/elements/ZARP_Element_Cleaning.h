// "/cleaning": the printer's cleaning reminders for a client. "get" reads the cleaning state
// from the port's status, "invalidate" tells the monitor that the cleaning settings changed, and
// "notify" records a cleaning in the printer's odometer. Actions and names are compared exactly.
#pragma once

class ZARP_Document;

struct ZARP_Element_Cleaning
{
    // The end-tag handler; its context is the port. Answers join the element's content. Always
    // true: an unknown action or name does nothing.
    static bool Handle(ZARP_Document* document, void* context);
};
