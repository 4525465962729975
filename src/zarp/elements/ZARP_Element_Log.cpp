#include "zarp/elements/ZARP_Element_Log.h"

#include "core/log/OEventLog.h"
#include "portmon/PortContext.h"
#include "zarp/elements/ElementAttributes.h"

#include <atomic>
#include <string>
#include <string_view>

namespace
{

constexpr std::string_view StatusWindowFile = "status window";

// Elements of every port and thread draw from one count, each a number of its own.
std::atomic<uint32_t> g_logCounter{0};

std::string NumberedMessage(std::string_view process, uint32_t number, std::string_view message)
{
    std::string text;
    if (!process.empty())
        text.append("Proc:").append(process).append(" ");
    text.append("#:").append(std::to_string(number)).append(" :").append(message);
    return text;
}

} // namespace

bool ZARP_Element_Log::Handle(ZARP_Document* document, void* context)
{
    auto& port = *static_cast<PortContext*>(context);
    const std::string_view file = ZarpElement::Attribute(*document, "file", "");
    const std::string_view type = ZarpElement::Attribute(*document, "type", "");
    const OString text(NumberedMessage(ZarpElement::Attribute(*document, "process", ""),
                                       g_logCounter.fetch_add(1),
                                       ZarpElement::Attribute(*document, "message", ""))
                           .c_str());

    const std::shared_ptr<OEventLog> log = port.GetStatusWindowLog();
    if (file != StatusWindowFile || !log)
        return true;
    if (type == "information")
    {
        LOG_DETAIL(log, text);
    }
    else if (type == "warning")
    {
        LOG_WARNING(log, text);
    }
    else if (type == "error")
    {
        // The status window shows the client's own words; the trace line says where they came
        // from.
        log->Log(text, EventLogLevel::Error);
        LOG_WARNING(log, text);
    }
    else
    {
        LOG_WARNING(log, "Unknown Type passed. Message: " + text);
    }
    return true;
}
