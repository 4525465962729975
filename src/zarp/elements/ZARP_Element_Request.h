// "/request": queues the client's own command for the port's status monitor to send, or reads a
// queued request back. Queued inside a "/query" element, which names the group and discards
// the content; read with the group's id, the request's id (or "*", or "#" and its position)
// and what to answer.
#pragma once

class ZARP_Document;

struct ZARP_Element_Request
{
    // The end-tag handler; its context is the port. False when the attributes are not enough
    // for either mode.
    static bool Handle(ZARP_Document* document, void* context);
};
