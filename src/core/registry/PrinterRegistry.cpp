#include "core/registry/PrinterRegistry.h"

#include "core/registry/RegistryWideText.h"
#include "core/spooler/PrinterInfo.h"
#include "core/strings/OStringArray.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace
{

using namespace std::string_view_literals;

constexpr char kMutexName[] = "Global\\Tarnvik:PrinterRegistry";
constexpr DWORD kMutexTimeoutMs = 30000;

// The keys a remote printer's settings are kept apart for, and the name of each one's mirror.
struct MirroredKey
{
    std::wstring_view prefix;
    std::wstring_view mirror;
};
constexpr std::array<MirroredKey, 3> kMirroredKeys{{
    {L"2:SYSTEM/CurrentControlSet/Control/Print"sv, L"PRINT%3A"sv},
    {L"2:SOFTWARE/Quellory/Drivers"sv, L"LOCAL%3A"sv},
    {L"1:SOFTWARE/Quellory/Drivers"sv, L"USER%3A"sv},
}};
constexpr std::wstring_view kMirrorRoot = L":SOFTWARE/Quellory/Drivers/"sv;

// Machine-wide keys under "LOCAL:" that hold no printer settings.
constexpr std::array<std::wstring_view, 3> kNotSettingKeys{L"X16"sv, L"ZARP"sv, L"Network"sv};

bool IsSettingKey(std::wstring_view name)
{
    return std::find(kNotSettingKeys.begin(), kNotSettingKeys.end(), name) == kNotSettingKeys.end();
}

void AddEscapedSubkeys(ORegistry& registry, const char* alias, bool onlySettings,
                       OStringArray& keys)
{
    OStringArray names;
    if (registry.EnumKeys(OString(alias), names) < 0)
        return;
    for (const OString& name : names)
    {
        if (!onlySettings || IsSettingKey(RegistryWideText::From(name)))
            keys.Add(OString(alias) + EscapePathComponent(name));
    }
}

// In every header line ("[" or "[-" and a key name), from replaced by to where the key name begins
// with it, ASCII case ignored.
void ReplaceHeaderKeys(const OString& from, const OString& to, OStringArray& lines)
{
    const std::wstring fromText = RegistryWideText::From(from);
    const std::wstring toText = RegistryWideText::From(to);
    if (fromText.empty())
        return;
    for (OString& header : lines)
    {
        std::wstring line = RegistryWideText::From(header);
        if (line.empty() || line.front() != L'[')
            continue;
        for (const size_t offset : {size_t{1}, size_t{2}})
        {
            if (offset <= line.size() && RegistryWideText::StartsWithNoCase(
                                             std::wstring_view(line).substr(offset), fromText))
            {
                line.replace(offset, fromText.size(), toText);
                header = RegistryWideText::To(line);
                break;
            }
        }
    }
}

} // namespace

PrinterRegistry::PrinterRegistry(const OString& printerName)
    : m_mutex(OString(kMutexName), kMutexTimeoutMs)
{
    const PrinterInfo info(printerName);
    m_printerName = info.GetPrinterName();
    m_shortPrinterName = info.GetLocalPrinterName();
    m_portName = info.GetPortName();
    m_machineName = info.GetServerName();
    m_oemCode = info.GetOemCode();
    m_remote = info.IsRemote();
    m_redirect = m_remote;
}

PrinterRegistry::PrinterRegistry(const PrinterRegistry& other)
    : ORegistry(other)
    , m_printerName(other.m_printerName)
    , m_shortPrinterName(other.m_shortPrinterName)
    , m_portName(other.m_portName)
    , m_machineName(other.m_machineName)
    , m_oemCode(other.m_oemCode)
    , m_remote(other.m_remote)
    , m_redirect(other.m_redirect)
    , m_mutex(OString(kMutexName), kMutexTimeoutMs)
{
}

PrinterRegistry::~PrinterRegistry() = default;

void PrinterRegistry::ExpandPath(OString& keyPath)
{
    ORegistry::ExpandPath(keyPath);
    // Only the printer's name is escaped: the other names are inserted as the system always has,
    // and stored keys are named after that.
    const std::array<std::pair<std::wstring_view, std::wstring>, 4> fills{{
        {L"[PRINTER]"sv, RegistryWideText::From(EscapePathComponent(m_shortPrinterName))},
        {L"[SERVER]"sv, RegistryWideText::From(m_machineName)},
        {L"[PORT]"sv, RegistryWideText::From(m_portName)},
        {L"[OEM]"sv, RegistryWideText::From(m_oemCode)},
    }};
    const std::wstring text = RegistryWideText::From(keyPath);
    if (text.find(L'[') == std::wstring::npos)
        return;
    std::wstring filled;
    for (size_t at = 0; at < text.size();)
    {
        const std::wstring_view rest = std::wstring_view(text).substr(at);
        const auto fill = std::find_if(fills.begin(), fills.end(), [&](const auto& f) {
            return rest.substr(0, f.first.size()) == f.first;
        });
        if (fill != fills.end())
        {
            filled += fill->second;
            at += fill->first.size();
            continue;
        }
        filled += rest.front();
        ++at;
    }
    keyPath = RegistryWideText::To(filled);
}

OString PrinterRegistry::MirrorKeyPath(const OString& keyPath) const
{
    const std::wstring text = RegistryWideText::From(keyPath);
    for (const MirroredKey& key : kMirroredKeys)
    {
        if (!RegistryWideText::StartsWithNoCase(text, key.prefix))
            continue;
        std::wstring mirror(1, text.front());
        mirror += kMirrorRoot;
        if (m_remote)
            mirror += L"@" + RegistryWideText::From(EscapePathComponent(m_machineName)) + L"/";
        mirror += key.mirror;
        mirror += text.substr(key.prefix.size());
        return RegistryWideText::To(mirror);
    }
    return keyPath;
}

UniqueRegKey PrinterRegistry::OpenKey(const OString& keyPath, bool create)
{
    return ORegistry::OpenKey(m_redirect ? MirrorKeyPath(keyPath) : keyPath, create);
}

void PrinterRegistry::ListSettingKeys(OStringArray& keys)
{
    keys.SetSize(0);
    AddEscapedSubkeys(*this, "DATA:", false, keys);
    AddEscapedSubkeys(*this, "LOCAL:", true, keys);
}

void PrinterRegistry::HeadersAliasToFull(const OString& aliasPath, OStringArray& lines)
{
    ReplaceHeaderKeys(aliasPath, GetFullKeyName(aliasPath), lines);
}

void PrinterRegistry::HeadersFullToAlias(const OString& aliasPath, OStringArray& lines)
{
    ReplaceHeaderKeys(GetFullKeyName(aliasPath), aliasPath, lines);
}
