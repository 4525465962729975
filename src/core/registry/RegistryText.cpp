// ORegistry's registry text: export of a key with its values and subkeys, and the import that
// applies text only when every key it names lies under an allowed root.
#include "core/registry/RegistryText.h"

#include "core/registry/ORegistry.h"
#include "core/strings/Codecs.h"
#include "core/strings/OStringArray.h"

#include <optional>
#include <vector>

namespace
{

// Export stores the CRC-32 of a key's text under this name, and never writes it as text.
constexpr char kCrcValueName[] = "(CRC32)";

// A value name as one component of a path: '\' separates keys in paths, so it is escaped too.
OString ValuePathOf(const OString& name)
{
    OString path = EscapePathComponent(name);
    path.Replace(OString("\\"), OString("%5C"));
    return path;
}

// The stored bytes; what cannot be read stays zero.
std::vector<BYTE> ReadValueBytes(ORegistry& registry, const OString& valuePath, DWORD size)
{
    std::vector<BYTE> bytes(size);
    if (size != 0)
        registry.QueryValue(valuePath, bytes.data(), size);
    return bytes;
}

void AddLines(OStringArray& lines, const std::vector<OString>& added)
{
    for (const OString& line : added)
        lines.Add(line);
}

// The values of the key that is the registry's base path, in the order EnumValues gives.
void ExportValues(ORegistry& registry, const OString& keyPath, OStringArray& lines)
{
    OStringArray names;
    registry.EnumValues(keyPath, names);
    for (const OString& name : names)
    {
        const OString valuePath = ValuePathOf(name);
        if (valuePath == kCrcValueName)
            continue;
        DWORD size = 0;
        DWORD type = REG_NONE;
        if (!registry.GetValueInfo(valuePath, &size, &type))
            continue;
        // Every value is read whole: a text or list cut at a buffer's size would not come back.
        const RegText::Value value{name, type, ReadValueBytes(registry, valuePath, size)};
        AddLines(lines, RegText::FormatValue(value));
    }
}

void StoreTextCrc(ORegistry& registry, const OString& keyPath, const OStringArray& lines,
                  int firstLine)
{
    uint32_t crc = 0;
    for (int i = firstLine; i < lines.GetCount(); ++i)
        UpdateCrc32WithString(crc, lines[i]);
    registry.SetValue(keyPath + "/" + kCrcValueName, &crc, sizeof(crc), REG_DWORD);
}

std::vector<OString> LinesOf(const OStringArray& lines)
{
    return std::vector<OString>(lines.begin(), lines.end());
}

// Each header resolved once; the check and the writes then use the same key.
using ResolvedKeys = std::vector<std::optional<RegistryKeyLocation>>;

ResolvedKeys ResolveHeaders(ORegistry& registry, const std::vector<RegText::Section>& sections)
{
    ResolvedKeys keys;
    keys.reserve(sections.size());
    for (const RegText::Section& section : sections)
        keys.push_back(registry.ResolveKey(section.keyName));
    return keys;
}

bool AreKeysUnderRoots(const ResolvedKeys& keys, const OStringArray& rootFullNames)
{
    bool allUnder = true;
    for (const auto& key : keys)
        allUnder = allUnder && key && IsPathUnderAnyRoot(key->fullName, rootFullNames);
    return allUnder;
}

void WriteSection(ORegistry& registry, const RegText::Section& section,
                  const RegistryKeyLocation& key, uint32_t flags)
{
    registry.SetBasePath(key.keyPath);
    registry.OpenKey(key.keyPath, true);
    if ((flags & RegTextImport::EmptyKeys) != 0)
        registry.DeleteMatching(OString("*"));
    for (const OString& line : section.valueLines)
    {
        if (const auto value = RegText::ParseValueLine(line))
            registry.SetValue(ValuePathOf(value->name), value->bytes.data(),
                              static_cast<DWORD>(value->bytes.size()), value->type);
    }
}

// Failed registry calls are passed over: the rest of the text is still applied.
void ApplySections(ORegistry& registry, const std::vector<RegText::Section>& sections,
                   const ResolvedKeys& keys, uint32_t flags)
{
    const OString basePath = registry.GetBasePath();
    for (size_t i = 0; i < sections.size(); ++i)
    {
        if (!keys[i])
            continue;
        if (sections[i].deletion)
            registry.Delete(keys[i]->keyPath + "/", true);
        else
            WriteSection(registry, sections[i], *keys[i], flags);
    }
    registry.SetBasePath(basePath);
}

} // namespace

bool ORegistry::ExportText(const OString& path, OStringArray& lines, uint32_t flags)
{
    OString keyPath = path;
    OString valuePath;
    if (!ParsePath(keyPath, valuePath))
        return false;
    const int firstLine = lines.GetCount();
    const OString fullName = RootedPathToRegTextKey(keyPath);
    if ((flags & RegTextExport::DeletionHeader) != 0)
    {
        lines.Add("[-" + fullName + "]");
        lines.Add(OString());
    }
    lines.Add("[" + fullName + "]");
    SetBasePath(keyPath);
    ExportValues(*this, keyPath, lines);
    lines.Add(OString());

    OStringArray subkeys;
    EnumKeys(keyPath, subkeys);
    for (const OString& subkey : subkeys)
        ExportText(keyPath + "/" + EscapePathComponent(subkey), lines, 0);

    if ((flags & RegTextExport::StoreCrc) != 0)
        StoreTextCrc(*this, keyPath, lines, firstLine);
    return true;
}

// The log arrives by value, as every caller hands it, and is only released.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
bool ORegistry::ImportText(std::shared_ptr<OEventLog> /*log*/, const OStringArray& lines,
                           uint32_t flags, const OStringArray& allowedRoots)
{
    OStringArray rootFullNames;
    GetFullKeyNames(allowedRoots, rootFullNames);
    const std::vector<RegText::Section> sections = RegText::SplitSections(LinesOf(lines));
    const ResolvedKeys keys = ResolveHeaders(*this, sections);
    if (!AreKeysUnderRoots(keys, rootFullNames))
        return false;
    ApplySections(*this, sections, keys, flags);
    return true;
}

// NOLINTNEXTLINE(performance-unnecessary-value-param)
bool ORegistry::ArePathsUnderRoots(std::shared_ptr<OEventLog> /*log*/, const OStringArray& paths,
                                   const OStringArray& roots)
{
    OStringArray rootFullNames;
    GetFullKeyNames(roots, rootFullNames);
    bool allUnder = true;
    for (const OString& path : paths)
        allUnder = IsPathUnderAnyRoot(GetFullKeyName(path), rootFullNames) && allUnder;
    return allUnder;
}
