#include "zarp/elements/ZARP_Element_Settings.h"

#include "core/log/OEventLog.h"
#include "core/registry/PrinterRegistry.h"
#include "core/strings/Codecs.h"
#include "core/strings/OStringArray.h"
#include "portmon/PortContext.h"
#include "zarp/elements/ElementAttributes.h"

#include <cstring>
#include <string>
#include <string_view>

namespace
{

constexpr char DataRoot[] = "DATA:";
constexpr char LocalRoot[] = "LOCAL:";
constexpr char StoredCrcName[] = "/(CRC32)";
constexpr size_t CrcDigits = 8;

// The content as the zero-terminated text it is read as.
std::string_view ContentText(const ZARP_Buffer& content)
{
    if (content.IsEmpty())
        return {};
    return {content.Data(), ::strnlen(content.Data(), static_cast<size_t>(content.Length()))};
}

OString AnsiText(std::string_view bytes)
{
    OString text;
    text.AssignNarrowN(bytes.data(), static_cast<int>(bytes.size()));
    return text;
}

OString Utf8Text(std::string_view bytes)
{
    OString text;
    text.SetCodePage(CodePage::Utf8);
    text.AssignNarrowN(bytes.data(), static_cast<int>(bytes.size()));
    return text;
}

// The text of a settings key, with its fresh CRC-32 stored beside it; what cannot be read back
// counts as 0.
uint32_t ExportWithStoredCrc(PrinterRegistry& registry, const OString& key, OStringArray& lines)
{
    registry.ExportText(key, lines, RegTextExport::StoreCrc);
    uint32_t stored = 0;
    if (registry.QueryValue(key + StoredCrcName, &stored, sizeof stored) != sizeof stored)
        stored = 0;
    return stored;
}

void AppendLines(OStringArray& to, const OStringArray& lines)
{
    for (const OString& line : lines)
        to.Add(line);
}

// Every settings key the client did not list, and every listed one whose text it holds in
// another form. The listed keys that were found leave the two lists.
void ExportSettingKeys(PrinterRegistry& registry, OStringArray& paths, std::vector<uint32_t>& crcs,
                       OStringArray& answer)
{
    // A wait that runs out goes on without the mutex, as the settings cache does.
    OScopedLock lock(registry.GetMutex());
    OStringArray keys;
    registry.ListSettingKeys(keys);
    for (const OString& key : keys)
    {
        int listed = 0;
        while (listed < paths.GetCount() && paths[listed].CompareNoCase(key) != 0)
            ++listed;
        if (listed == paths.GetCount())
        {
            registry.ExportText(key, answer, 0);
            continue;
        }
        OStringArray keyLines;
        if (ExportWithStoredCrc(registry, key, keyLines) != crcs[listed])
            AppendLines(answer, keyLines);
        paths.RemoveAt(listed);
        crcs.erase(crcs.begin() + listed);
    }
}

void Request(PortContext& port, ZARP_Buffer& content)
{
    OStringArray paths;
    std::vector<uint32_t> crcs;
    ZARP_Element_Settings::ParsePathList(AnsiText(ContentText(content)), paths, crcs);
    content.Clear();

    OStringArray roots;
    ZARP_Element_Settings::SetAllowedRoots(roots);
    PrinterRegistry registry(port.GetPrinterName());
    // One path outside the roots, or one that does not parse, and nothing is answered.
    if (!registry.ArePathsUnderRoots(port.GetLog(), paths, roots))
        return;

    OStringArray answer;
    ExportSettingKeys(registry, paths, crcs, answer);
    // Listed keys that the printer lacks: the client is to delete its copy. Clients rely on a
    // header for each, a repeated entry and a deeper key included.
    for (const OString& path : paths)
    {
        answer.Add("[-" + registry.GetFullKeyName(path) + "]");
        answer.Add(OString());
    }
    registry.HeadersFullToAlias(OString(DataRoot), answer);
    ZarpElement::AppendLines(content, answer);
}

// Lines end with a line feed, which goes with the carriage return before it; a byte before a
// bare line feed belongs to the line, since dropping it would cut the last character off every
// line of a text that ends its lines with line feeds alone. Bytes after the last line feed are
// no line.
OStringArray TextLines(std::string_view text)
{
    OStringArray lines;
    for (size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n'))
    {
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.Add(Utf8Text(line));
        text.remove_prefix(end + 1);
    }
    return lines;
}

void Update(PortContext& port, ZARP_Buffer& content)
{
    if (content.IsEmpty())
        return;
    OStringArray lines =
        TextLines(std::string_view(content.Data(), static_cast<size_t>(content.Length())));
    content.Clear();

    OStringArray roots;
    ZARP_Element_Settings::SetAllowedRoots(roots);
    PrinterRegistry registry(port.GetPrinterName());
    registry.HeadersAliasToFull(OString(DataRoot), lines);
    OScopedLock lock(registry.GetMutex());
    // A section outside the roots, however its header is written, and the import writes nothing
    // at all; the client hears nothing of it.
    if (!registry.ImportText(port.GetLog(), lines, RegTextImport::EmptyKeys, roots))
        LOG_WARNING(port.GetLog(), "settings outside the printer's keys refused");
}

// Everyone may read; authenticated users, administrators and the system have full access.
constexpr uint32_t AuthenticatedUsersLevel = 4;

void Unrestrict(PortContext& port, ZARP_Buffer& content)
{
    PrinterRegistry registry(port.GetPrinterName());
    registry.SetKeySecurity(OString(DataRoot), KeySecurity::ResetSubtree | AuthenticatedUsersLevel);
    content.Clear();
}

using Action = void (*)(PortContext& port, ZARP_Buffer& content);

constexpr ZarpElement::NamedValue<Action> Actions[] = {
    {"request", &Request},
    {"update", &Update},
    {"unrestrict", &Unrestrict},
};

} // namespace

bool ZARP_Element_Settings::Handle(ZARP_Document* document, void* context)
{
    auto& port = *static_cast<PortContext*>(context);
    const Action action = ZarpElement::FindNamedValue<Action>(
        ZarpElement::Attribute(*document, "action", ""), Actions, nullptr);
    if (action != nullptr)
        action(port, document->GetCurrentBuffer());
    return true;
}

void ZARP_Element_Settings::ParsePathList(const OString& text, OStringArray& paths,
                                          std::vector<uint32_t>& crcs)
{
    const char* narrow = text.GetNarrowText();
    std::string_view list = narrow != nullptr ? narrow : "";
    while (!list.empty() && list.front() == ';')
        list.remove_prefix(1);
    while (!list.empty() && list.back() == ';')
        list.remove_suffix(1);
    while (!list.empty())
    {
        const size_t end = list.find(';');
        const std::string_view entry = list.substr(0, end);
        list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
        // Two ';' in a row hold no entry at all, so they name no path.
        if (entry.empty())
            continue;
        // The first and the last character of the path part are its delimiters, whatever they
        // are; the CRC part runs to the next ','.
        const std::string_view pathPart = entry.substr(0, entry.find(','));
        const std::string_view rest =
            pathPart.size() < entry.size() ? entry.substr(pathPart.size() + 1) : std::string_view();
        const std::string_view crcPart = rest.substr(0, rest.find(','));
        paths.Add(AnsiText(pathPart.size() > 2 ? pathPart.substr(1, pathPart.size() - 2)
                                               : std::string_view()));
        crcs.push_back(crcPart.size() == CrcDigits ? ParseHex32(std::string(crcPart).c_str()) : 0);
    }
}

void ZARP_Element_Settings::SetAllowedRoots(OStringArray& roots)
{
    roots.SetSize(0);
    roots.Add(OString(DataRoot));
    roots.Add(OString(LocalRoot));
}
