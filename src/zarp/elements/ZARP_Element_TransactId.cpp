#include "zarp/elements/ZARP_Element_TransactId.h"

#include "zarp/elements/ElementAttributes.h"

bool ZARP_Element_TransactId::Handle(ZARP_Document* document, void* /*context*/)
{
    const char* id = ZarpElement::Attribute(*document, "id", nullptr);
    if (id == nullptr)
        return true;
    ZARP_Buffer& content = document->GetCurrentBuffer();
    ZarpElement::AppendContent(content, "TID");
    ZarpElement::AppendContent(content, id);
    return true;
}
