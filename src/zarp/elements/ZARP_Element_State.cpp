#include "zarp/elements/ZARP_Element_State.h"

#include "core/diag/OSVersionInfo.h"
#include "core/log/OEventLog.h"
#include "core/registry/PrinterRegistry.h"
#include "portmon/LocaleText.h"
#include "portmon/PortContext.h"
#include "status/StatusCode.h"
#include "zarp/elements/ElementAttributes.h"

#include <string>
#include <string_view>

namespace
{

// What the monitor reported before the port's own version was given out; clients that compare
// versions still read this fixed text.
constexpr char MonitorVersion[] = "8.0.0";

struct StatusFlagBit
{
    uint32_t code;
    uint32_t bit;
};

// "Status Flags 2": the states a client shows as lights of its own.
constexpr StatusFlagBit StatusFlagBits[] = {
    {8, 0x1},         {4, 0x2},         {10, 0x4},        {11, 0x8},
    {0x20001, 0x10},  {0x10002, 0x20},  {0x10034, 0x40},  {0x20000, 0x80},
    {0x10012, 0x100}, {0x1001C, 0x100}, {0x10036, 0x200}, {0x10033, 0x400},
};

// The top bytes of the codes that carry a value: numbered, hexadecimal and device-event errors
// and warnings.
constexpr uint32_t ValueCarryingTopBytes[] = {0xA1, 0xB1, 0xC1, 0xA2, 0xB2, 0xC2};

struct Request
{
    PortContext& port;
    OString language;
};

using Property = std::string (*)(const Request& request);

std::string Decimal(uint32_t value)
{
    return std::to_string(value);
}

std::string Hex8(uint32_t value)
{
    OString text;
    text.Format("%08X", static_cast<unsigned>(value));
    return text.GetNarrowText();
}

std::string Flag(bool on)
{
    return on ? "1" : "0";
}

std::string NarrowOf(const OString& text)
{
    const char* narrow = text.GetNarrowText();
    return narrow != nullptr ? narrow : "";
}

LocaleText TextsFor(const Request& request)
{
    return LocaleText(request.port.GetPrinterName(), request.language, request.port.GetLog());
}

PrinterStatus ReadStatus(const Request& request)
{
    return request.port.GetStatusMonitor().ReadStatusForClient();
}

std::string ConfigurationSharing(const Request& request)
{
    PrinterRegistry registry(request.port.GetPrinterName());
    BYTE shared = 0;
    // Anything but one stored byte, a wider number even when 0, leaves sharing on.
    if (registry.QueryValue(OString("SECURITY:Configuration Sharing"), &shared, sizeof shared) !=
        sizeof shared)
        return "1";
    return Flag(shared != 0);
}

std::string FixedMonitorVersion(const Request&)
{
    return MonitorVersion;
}

std::string NewMonitorVersion(const Request& request)
{
    return NarrowOf(request.port.GetModuleVersionText());
}

std::string OperatingSystem(const Request&)
{
    return NarrowOf(GetOSVersionInfo().name);
}

std::string StatusText(const Request& request)
{
    const PrinterStatus status = ReadStatus(request);
    LocaleText texts = TextsFor(request);
    return ZarpElement::Utf8Text(status.GetStatusText(texts, StatusTextFlag::CommaList));
}

std::string StatusCodeText(const Request& request)
{
    const PrinterStatus status = ReadStatus(request);
    // A status without codes is as good as ready.
    return Hex8(status.codes.IsEmpty() ? StatusCode::Ready : status.codes[0]);
}

std::string StatusDetails(const Request& request)
{
    return NarrowOf(ZARP_Element_State::BuildStatusDetails(request.port, request.language));
}

std::string StatusSeverity(const Request& request)
{
    return Decimal(static_cast<uint32_t>(ReadStatus(request).GetSeverity()));
}

std::string BatchCount(const Request& request)
{
    return Decimal(ReadStatus(request).batchCount);
}

std::string TotalCount(const Request& request)
{
    return Decimal(ReadStatus(request).totalCount);
}

std::string SelectedJob(const Request& request)
{
    return ZarpElement::Utf8Text(ReadStatus(request).secondText);
}

std::string PrinterContacted(const Request& request)
{
    return Flag(request.port.GetStatusMonitor().IsStatusParsed());
}

std::string StatusFlags2(const Request& request)
{
    const PrinterStatus status = ReadStatus(request);
    uint32_t flags = 0;
    for (const unsigned long code : status.codes)
    {
        for (const auto& [flagCode, bit] : StatusFlagBits)
        {
            if (code == flagCode)
                flags |= bit;
        }
    }
    return Hex8(flags);
}

std::string MonitoringSupported(const Request& request)
{
    PortContext& port = request.port;
    return Flag(port.GetStatusMonitor().WaitForMonitorInterfaceInitialization() &&
                port.GetMonitorInterface().SupportsConnectionType());
}

std::string MonitoringMode(const Request& request)
{
    return Decimal(request.port.GetDriverSettings().GetStatusMonitoringMode());
}

std::string CleaningSupportOnly(const Request& request)
{
    PortContext& port = request.port;
    const bool initialized = port.GetStatusMonitor().WaitForMonitorInterfaceInitialization();
    const MonitorInterface& module = port.GetMonitorInterface();
    return Flag(initialized && module.GetConnection() != nullptr &&
                (module.GetCapabilities1() & StatusModuleCapability1::CleaningSupportOnly) != 0);
}

struct NamedProperty
{
    std::string_view name;
    Property answer;
};

// Compared in this order, letter case ignored; the first equal name answers.
constexpr NamedProperty Properties[] = {
    {"Configuration Sharing", &ConfigurationSharing},
    {"Monitor Version", &FixedMonitorVersion},
    {"New Monitor Version", &NewMonitorVersion},
    {"OS", &OperatingSystem},
    {"Status", &StatusText},
    {"Status Code", &StatusCodeText},
    {"Status Details", &StatusDetails},
    {"Status Severity", &StatusSeverity},
    {"Batch Count", &BatchCount},
    {"Total Count", &TotalCount},
    {"Selected Job", &SelectedJob},
    {"Printer Contacted", &PrinterContacted},
    {"Status Flags 2", &StatusFlags2},
    {"Monitoring Supported", &MonitoringSupported},
    {"Monitoring Mode", &MonitoringMode},
    {"Cleaning Support Only", &CleaningSupportOnly},
};

bool CarriesValue(uint32_t code) noexcept
{
    const uint32_t topByte = code >> 24;
    for (const uint32_t carrying : ValueCarryingTopBytes)
    {
        if (topByte == carrying)
            return true;
    }
    return false;
}

// The message of one entry. A device event names itself through its custom text; any other
// value-carrying code shows the whole code where the message has "[%1]".
OString DetailMessage(LocaleText& texts, const PrinterStatus& status, uint32_t code,
                      const OString& codeText)
{
    OString message = GetStatusCodeMessage(texts, code);
    if (GetStatusCodeSeverity(code) == StatusSeverity::Ok || !CarriesValue(code))
        return message;
    if (!status.customText.IsEmpty() && StatusCode::FamilyOf(code) == StatusCode::DeviceEventFamily)
        return status.customMessageId != 0 ? texts.GetString(status.customMessageId)
                                           : status.customText;
    if (message.Find("[%1]") >= 0)
        message.Replace(OString("%1"), codeText);
    return message;
}

} // namespace

OString ZARP_Element_State::BuildStatusDetails(PortContext& port, const OString& language)
{
    const PrinterStatus status = port.GetStatusMonitor().ReadStatusForClient();
    LocaleText texts(port.GetPrinterName(), language, port.GetLog());

    std::string details;
    for (const unsigned long code : status.codes)
    {
        const OString codeText = OStringFromUInt(code);
        if (!details.empty())
            details += '|';
        details += ZarpElement::Utf8Text(codeText) + ',' +
                   ZarpElement::Utf8Text(DetailMessage(texts, status, code, codeText)) + ',' +
                   Decimal(static_cast<uint32_t>(GetStatusCodeSeverity(code)));
    }
    OString text;
    text.SetCodePage(CodePage::Utf8);
    text = details.c_str();
    return text;
}

bool ZARP_Element_State::Handle(ZARP_Document* document, void* context)
{
    const std::string name = ZarpElement::Attribute(*document, "name", "");
    const std::string action = ZarpElement::Attribute(*document, "action", "");
    const OString language = ZarpElement::Attribute(*document, "language", "");
    if (!ZarpElement::EqualsNoCase(action, "get"))
        return true;
    for (const auto& [propertyName, answer] : Properties)
    {
        if (ZarpElement::EqualsNoCase(name, propertyName))
        {
            const std::string text = answer({*static_cast<PortContext*>(context), language});
            ZarpElement::AppendContent(document->GetCurrentBuffer(), text);
            break;
        }
    }
    return true;
}
