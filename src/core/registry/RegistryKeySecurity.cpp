// Allowed roots and key security: guarding and preparing the keys that registry text from
// outside may touch.
#include "core/registry/ORegistry.h"

#include "core/registry/RegistryWideText.h"
#include "core/strings/OStringArray.h"
#include "core/strings/SddlSecurityAttributes.h"

#include <aclapi.h>

#include <array>
#include <string_view>

namespace
{
// The access lists of the levels, as SDDL: every entry allows, inherited by keys below.
constexpr const char* kInheritOnly = "D:";
constexpr const char* kEveryoneReads = "D:(A;OICI;KR;;;WD)(A;OICI;KA;;;BA)(A;OICI;KA;;;SY)";
constexpr const char* kEveryoneFull = "D:(A;OICI;KA;;;WD)(A;OICI;KA;;;BA)(A;OICI;KA;;;SY)";
constexpr const char* kUsersFull =
    "D:(A;OICI;KR;;;WD)(A;OICI;KA;;;AU)(A;OICI;KA;;;BA)(A;OICI;KA;;;SY)";
constexpr const char* kAdministratorsOnly = "D:(A;OICI;KA;;;BA)(A;OICI;KA;;;SY)";

constexpr std::array kLevelSddl{kInheritOnly, kEveryoneReads, kEveryoneFull, kAdministratorsOnly,
                                kUsersFull};

constexpr const char* SddlOfLevel(uint32_t level)
{
    return level < kLevelSddl.size() ? kLevelSddl[level] : kAdministratorsOnly;
}

// Level 0 keeps only what the parent passes down; every other level shuts inheritance off.
constexpr SECURITY_INFORMATION DaclInformation(uint32_t level)
{
    return DACL_SECURITY_INFORMATION | (level == 0 ? UNPROTECTED_DACL_SECURITY_INFORMATION
                                                   : PROTECTED_DACL_SECURITY_INFORMATION);
}

bool ApplyDacl(HKEY key, const SddlSecurityAttributes& security, uint32_t level)
{
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (!::GetSecurityDescriptorDacl(security.GetDescriptor(), &present, &dacl, &defaulted))
        return false;
    return ::SetSecurityInfo(key, SE_REGISTRY_KEY, DaclInformation(level), nullptr, nullptr, dacl,
                             nullptr) == ERROR_SUCCESS;
}
} // namespace

bool IsPathUnderAnyRoot(const OString& fullName, const OStringArray& rootFullNames)
{
    const std::wstring name = RegistryWideText::From(fullName);
    for (const OString& rootFullName : rootFullNames)
    {
        const std::wstring root = RegistryWideText::From(rootFullName);
        if (root.empty() || !RegistryWideText::StartsWithNoCase(name, root))
            continue;
        // A root matches whole names only: "...\Drivers" does not hold "...\DriversX".
        if (name.size() == root.size() || RegistryWideText::EndsWith(root, L'\\') ||
            name[root.size()] == L'\\')
            return true;
    }
    return false;
}

bool ORegistry::SetKeySecurity(const OString& path, uint32_t flags)
{
    if (flags & KeySecurity::ResetSubtree)
    {
        OStringArray subkeys;
        EnumKeys(path, subkeys);
        for (const OString& subkey : subkeys)
            SetKeySecurity(path + "/" + EscapePathComponent(subkey), KeySecurity::ResetSubtree);
    }

    // The trailing "*" makes the whole path the key part.
    OString keyPath = m_basePath;
    OString valuePath = path + "/*";
    HKEY root = nullptr;
    OString subkey;
    if (!ParsePath(keyPath, valuePath) || !SplitRootPath(keyPath, &root, subkey))
        return false;

    const uint32_t level = flags & KeySecurity::LevelMask;
    SddlSecurityAttributes security{OString(SddlOfLevel(level))};
    if (!security.Build())
        return false;

    // Opened directly: the read-only fallback of OpenKey could not take a new list, and a
    // subclass's redirection must not move the list onto another key.
    const DWORD access = KEY_ALL_ACCESS;
    UniqueRegKey key;
    if (::RegOpenKeyExW(root, subkey, 0, access, key.put()) == ERROR_SUCCESS)
        return ApplyDacl(key.get(), security, level);
    if (!(flags & KeySecurity::CreateMissing))
        return false;
    SECURITY_ATTRIBUTES* attributes = level == 0 ? nullptr : security.get();
    return ::RegCreateKeyExW(root, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, access, attributes,
                             key.put(), nullptr) == ERROR_SUCCESS;
}
