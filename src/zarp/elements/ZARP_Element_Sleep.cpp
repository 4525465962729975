#include "zarp/elements/ZARP_Element_Sleep.h"

#include "core/base/Clock.h"
#include "zarp/elements/ElementAttributes.h"

bool ZARP_Element_Sleep::Handle(ZARP_Document* document, void* /*context*/)
{
    const int32_t milliseconds =
        ZarpElement::DecimalValue(ZarpElement::Attribute(*document, "time", ""));
    if (milliseconds > 0)
        Clock::Sleep(static_cast<DWORD>(milliseconds));
    return true;
}
