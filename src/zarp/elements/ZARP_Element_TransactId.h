// "/transactid": echoes the request's transaction id into the answer, so that a client that
// sent several requests can tell their answers apart. The web's "/zarp" path puts one in front
// of every request that carries a transaction id.
#pragma once

class ZARP_Document;

struct ZARP_Element_TransactId
{
    // The end-tag handler; its context is the port. Appends "TID" and the "id" attribute, also
    // an empty one; without the attribute it appends nothing. Always true.
    static bool Handle(ZARP_Document* document, void* context);
};
