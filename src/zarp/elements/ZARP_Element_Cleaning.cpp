#include "zarp/elements/ZARP_Element_Cleaning.h"

#include "core/log/OEventLog.h"
#include "portmon/LocaleText.h"
#include "portmon/PortContext.h"
#include "status/StatusCode.h"
#include "zarp/elements/ElementAttributes.h"

#include <windows.h>

#include <string>

namespace
{

struct CleaningNumber
{
    uint32_t code;
    int number;
};

// The numbers that "status" answers; a status without any of these codes answers 0.
constexpr CleaningNumber CleaningNumbers[] = {
    {StatusCode::Cleaned, 1},
    {StatusCode::CleaningDue, 2},
    {StatusCode::NeverCleaned, 3},
};

// The last cleaning code in the list decides.
int CleaningNumberOf(const PrinterStatus& status)
{
    int number = 0;
    for (const unsigned long code : status.codes)
    {
        for (const auto& entry : CleaningNumbers)
        {
            if (code == entry.code)
                number = entry.number;
        }
    }
    return number;
}

std::string Message(PortContext& port, const OString& language)
{
    const PrinterStatus status = port.GetStatusMonitor().ReadStatusForClient();
    LocaleText texts(port.GetPrinterName(), language, port.GetLog());
    return ZarpElement::Utf8Text(status.GetStatusText(
        texts, StatusTextFlag::CommaList | StatusTextFlag::OnlyCleaningStates));
}

bool SupportsCleaningFeatures(PortContext& port)
{
    const bool initialized = port.GetStatusMonitor().WaitForMonitorInterfaceInitialization();
    const MonitorInterface& module = port.GetMonitorInterface();
    return initialized && module.GetConnection() != nullptr &&
           (module.GetCapabilities1() & StatusModuleCapability1::CleaningFeatures) != 0;
}

// Every "get" but "message" is traced to the debugger, whether or not it answers.
void TraceGet(const std::string& action, const std::string& name)
{
    const std::string line = "ZARP_Element_Cleaning action: " + action + " name:" + name + "\n";
    ::OutputDebugStringA(line.c_str());
}

std::string Get(PortContext& port, const std::string& name, const OString& language)
{
    if (name == "message")
        return Message(port, language);
    TraceGet("get", name);
    if (name == "count since cleaned")
    {
        // Signed: a counter the status does not carry reads -1.
        const auto count =
            static_cast<int32_t>(port.GetStatusMonitor().ReadStatusForClient().counter1);
        return std::to_string(count);
    }
    if (name == "status")
        return std::to_string(CleaningNumberOf(port.GetStatusMonitor().ReadStatusForClient()));
    if (name == "supports cleaning features")
        return SupportsCleaningFeatures(port) ? "1" : "0";
    return {};
}

} // namespace

bool ZARP_Element_Cleaning::Handle(ZARP_Document* document, void* context)
{
    auto& port = *static_cast<PortContext*>(context);
    const std::string action = ZarpElement::Attribute(*document, "action", "");
    const OString language = ZarpElement::Attribute(*document, "language", "");
    const std::string name = ZarpElement::Attribute(*document, "name", "");

    if (action == "get")
        ZarpElement::AppendContent(document->GetCurrentBuffer(), Get(port, name, language));
    else if (action == "invalidate" && name == "cleaning settings")
        port.GetStatusMonitor().InvalidateCleaningSettings();
    else if (action == "notify" && name == "cleaning performed")
        port.UpdateCleaningOdometer();
    return true;
}
