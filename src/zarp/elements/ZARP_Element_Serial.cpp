#include "zarp/elements/ZARP_Element_Serial.h"

#include "portmon/PortContext.h"
#include "zarp/DailySerialGenerator.h"
#include "zarp/elements/ElementAttributes.h"
#include "zarp/elements/PairEncoding.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

namespace
{

constexpr int32_t DefaultDigits = 6;
// The widest field a number is padded to. The width comes from the print stream or the web,
// and one of two thousand million zeros would hold the spooler for a minute, or run it out of
// memory; no label has room for more.
constexpr int32_t MaxDigits = 1024;
// Attribute values compared exactly, letter case significant.
constexpr std::string_view DailyReset = "daily";
constexpr std::string_view SerialTransform = "postek-serial";

// The port's generator, or a new one when the element asks for a daily reset. Two requests
// that make one at once agree on the one the port keeps.
std::shared_ptr<ISerialGenerator> GeneratorFor(PortContext& port, const ZARP_Document& document)
{
    if (auto generator = port.GetSerialGenerator())
        return generator;
    if (ZarpElement::Attribute(document, "reset", DailyReset.data()) != DailyReset)
        return nullptr;
    const OString printerName = port.GetPrinterName();
    auto made = std::make_shared<DailySerialGenerator>(printerName);
    // In the middle of a job the new generator saves its state at that job's end.
    made->BeginJob(port.GetJobId());
    return port.InstallSerialGenerator(std::move(made), printerName);
}

// Right-aligned in a field of zeros; a longer number is not cut, a width of 0 or less pads none.
std::string NumberText(DWORD number, int32_t width)
{
    std::string text = std::to_string(number);
    if (static_cast<int64_t>(text.size()) < width)
        text.insert(0, static_cast<size_t>(width) - text.size(), '0');
    return text;
}

} // namespace

bool ZARP_Element_Serial::Handle(ZARP_Document* document, void* context)
{
    if (context == nullptr)
        return false;
    auto& port = *static_cast<PortContext*>(context);
    const bool padding =
        ZarpElement::FlagValue(ZarpElement::Attribute(*document, "padding", ""), true);
    const char* digits = ZarpElement::Attribute(*document, "digits", "");
    const int32_t width =
        std::min(*digits == '\0' ? DefaultDigits : ZarpElement::DecimalValue(digits), MaxDigits);
    const std::string_view transform = ZarpElement::Attribute(*document, "transform", "");

    const auto generator = GeneratorFor(port, *document);
    if (!generator)
        return true;
    // Drawn whatever the transform: the next element gets the following number.
    const std::string number = NumberText(generator->Next(), padding ? width : 0);
    if (transform == SerialTransform)
        ZarpElement::AppendContent(document->GetCurrentBuffer(), ZarpElement::PairEncode(number));
    return true;
}
