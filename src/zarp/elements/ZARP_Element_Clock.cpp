#include "zarp/elements/ZARP_Element_Clock.h"

#include "core/base/Clock.h"
#include "core/strings/Codecs.h"
#include "portmon/PortContext.h"
#include "zarp/elements/ElementAttributes.h"
#include "zarp/elements/PairEncoding.h"

#include <windows.h>

#include <optional>
#include <string_view>

namespace
{

constexpr std::string_view DateTransform = "postek-date";
constexpr const char* DefaultFormat = "%y%m%d";
constexpr const char* SetClockRequest = "setclock";

// "now" is the machine's local time; any other text, the empty default included, is a FILETIME
// in decimal, so that no number at all is 1 January 1601. None for a number that no SYSTEMTIME
// can hold, a negative one among them.
std::optional<SYSTEMTIME> PointInTime(const char* time)
{
    if (std::string_view(time) == "now")
        return Clock::LocalTime();
    return SystemTimeFromFileTimeText(time);
}

void Insert(ZARP_Document& document, const SYSTEMTIME& time)
{
    const OString format = ZarpElement::Attribute(document, "format", DefaultFormat);
    if (ZarpElement::Attribute(document, "transform", "") != DateTransform)
        return;
    // A format that the runtime would refuse, or a result beyond 127 characters, formats as the
    // empty text, which encodes as nothing.
    const OString formatted = FormatSystemTime(time, format);
    const char* text = formatted.GetNarrowText();
    ZarpElement::AppendContent(document.GetCurrentBuffer(),
                               ZarpElement::PairEncode(text != nullptr ? text : ""));
}

} // namespace

bool ZARP_Element_Clock::Handle(ZARP_Document* document, void* context)
{
    auto& port = *static_cast<PortContext*>(context);
    const std::string_view action = ZarpElement::Attribute(*document, "action", "");
    if (action != "set" && action != "insert")
        return true;
    const std::optional<SYSTEMTIME> time =
        PointInTime(ZarpElement::Attribute(*document, "time", ""));
    if (!time)
        return true;
    if (action == "set")
    {
        // The driver's modules answer nothing that a client would see.
        SYSTEMTIME request = *time;
        port.CallInterfaceExtension(SetClockRequest, &request, sizeof request, nullptr);
    }
    else
    {
        Insert(*document, *time);
    }
    return true;
}
