// "/query": without an id, the interactive query pass of the port's status monitor ("execute"
// adds a command whose answer the monitor keeps, "get" reads the pass, "cancel" ends it); with
// an id, the group of queued requests of that Query ID (list, cancel, retry). Whatever it does,
// its content becomes its answer, so a command never reaches the printer through the stream.
#pragma once

class ZARP_Document;

struct ZARP_Element_Query
{
    // The end-tag handler; its context is the port.
    static bool Handle(ZARP_Document* document, void* context);
};
