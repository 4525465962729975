// "/input_buffer": what the printer sent back to the spooler's reads, kept by the port. "get"
// answers bytes from the front and drops them, "check" answers them and keeps them, "flush"
// drops them unanswered and "size" answers how many are held. Actions compare exactly.
#pragma once

class ZARP_Document;

struct ZARP_Element_InputBuffer
{
    // The end-tag handler; its context is the port. "length" is "all" (the default) or a count;
    // 0, a negative count and a text that is no number mean all. True for the four actions,
    // false for any other, which changes nothing.
    static bool Handle(ZARP_Document* document, void* context);
};
