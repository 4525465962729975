#include "zarp/elements/ZARP_Element_Page.h"

#include "core/strings/Measurement.h"
#include "portmon/PortContext.h"
#include "status/joblog/JobLogger.h"
#include "zarp/elements/ElementAttributes.h"

namespace
{

// Measurements come in 1/254000 inch; the odometer counts the pitch in 1/254 inch.
constexpr int PitchDivisor = 1000;

int32_t PitchOf(const ZARP_Document& document)
{
    int32_t length = 0;
    ParseMeasurement(length, ZarpElement::Attribute(document, "pitch", "")); // 0 when unreadable
    return ::MulDiv(length, 1, PitchDivisor);                                // to the nearest
}

} // namespace

bool ZARP_Element_Page::Handle(ZARP_Document* document, void* context)
{
    auto& port = *static_cast<PortContext*>(context);
    PageState& page = port.GetPageState();
    page.SetMarkup();

    const int32_t quantity =
        ZarpElement::DecimalValue(ZarpElement::Attribute(*document, "quantity", ""));
    JobLogger& logger = port.GetJobLogger();
    logger.AddPages(quantity);
    logger.SetPageInProgress(true);
    page.SetQuantity(quantity);
    if (quantity > 0)
        logger.LogEvent(JobEventId::PageStart, "Page Start");

    page.SetPitch(static_cast<uint32_t>(PitchOf(*document)));
    if (quantity != 0)
    {
        port.NotifyStatusModule(StatusModuleNotification::PageStart);
        page.SetPageEnd();
    }
    return true;
}
