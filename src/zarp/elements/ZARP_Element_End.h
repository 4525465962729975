// "end": the job's data end here. The write path stops parsing and sending after the chunk that
// holds it, and the job's end counts the job as complete instead of failed.
#pragma once

class ZARP_Document;

struct ZARP_Element_End
{
    // The start-tag handler; its context is the port. The element's content flows outward
    // unchanged, since "end" has no end-tag handler.
    static bool Handle(ZARP_Document* document, void* context);
};
