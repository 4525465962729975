// Keys and values: every operation resolves its path, opens the key for the call alone and
// closes it again. Failures are results (RegResult codes, false, or the caller's default).
#include "core/registry/ORegistry.h"

#include "core/registry/RegistryWideText.h"
#include "core/strings/OStringArray.h"
#include "core/strings/TextUtilities.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace
{
// Rights for a key opened for reading and writing, and for reading alone.
constexpr REGSAM kReadWriteAccess = KEY_READ | KEY_WRITE;
constexpr REGSAM kReadAccess = KEY_READ;
// RegEnumKeyW and RegEnumValueW names: the registry's longest name and its terminator.
constexpr DWORD kNameBufferChars = 261;
// GetString reads small texts at once and keeps two bytes for the terminating zero unit.
constexpr DWORD kSmallTextBytes = 8192;
constexpr DWORD kLargeTextBytes = 0x20000;
constexpr DWORD kTerminatorBytes = sizeof(wchar_t);

bool HasWildcard(const OString& pattern)
{
    return RegistryWideText::From(pattern).find_first_of(L"*?") != std::wstring::npos;
}

// A name joined to a key path stays one component: besides the path escapes, a '\' (legal in
// value names) would otherwise split it into a subkey and a value.
OString JoinKeyName(const OString& keyPath, const OString& name)
{
    std::wstring escaped = RegistryWideText::From(EscapePathComponent(name));
    RegistryWideText::ReplaceAll(escaped, L"\\", L"%5C");
    return keyPath + "/" + RegistryWideText::To(escaped);
}

// The key that a path names as a whole; listings do not join the base path.
UniqueRegKey OpenWholeKey(ORegistry& registry, const OString& keyPath)
{
    OString parsed = keyPath;
    OString none;
    if (!registry.ParsePath(parsed, none))
        return UniqueRegKey();
    return registry.OpenKey(parsed, false);
}

// Reads names by index until the first index that fails, as the registry's own tools do.
template <typename ReadName>
void CollectNames(OStringArray& names, ReadName readName)
{
    names.SetSize(0);
    wchar_t buffer[kNameBufferChars];
    for (DWORD index = 0;; ++index)
    {
        DWORD length = kNameBufferChars;
        if (readName(index, buffer, length) != ERROR_SUCCESS)
            break;
        names.Add(RegistryWideText::To(std::wstring_view(buffer, length)));
    }
    names.Sort();
}
} // namespace

// Parses a path against a copy of the base path and opens the key of its key part; the last
// component comes back as the value name.
UniqueRegKey ORegistry::OpenParsedKey(const OString& path, OString& valueName, bool create)
{
    OString keyPath = m_basePath;
    valueName = path;
    if (!ParsePath(keyPath, valueName))
        return UniqueRegKey();
    return OpenKey(keyPath, create);
}

UniqueRegKey ORegistry::OpenKey(const OString& keyPath, bool create)
{
    HKEY root = nullptr;
    OString subkey;
    if (!SplitRootPath(keyPath, &root, subkey))
        return UniqueRegKey();

    UniqueRegKey key;
    if (::RegOpenKeyExW(root, subkey, 0, kReadWriteAccess, key.put()) == ERROR_SUCCESS)
        return key;
    // Keys that a service account may only read (the print configuration) still serve reads.
    if (::RegOpenKeyExW(root, subkey, 0, kReadAccess, key.put()) == ERROR_SUCCESS)
        return key;
    if (create && ::RegCreateKeyExW(root, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    kReadWriteAccess, nullptr, key.put(), nullptr) == ERROR_SUCCESS)
        return key;
    return UniqueRegKey();
}

int ORegistry::SetValue(const OString& path, const void* data, DWORD size, DWORD type)
{
    OString valueName;
    const UniqueRegKey key = OpenParsedKey(path, valueName, true);
    if (!key)
        return RegResult::Failed;
    if (::RegSetValueExW(key.get(), valueName, 0, type, static_cast<const BYTE*>(data), size) !=
        ERROR_SUCCESS)
        return RegResult::Failed;
    return static_cast<int>(size);
}

int ORegistry::QueryValue(const OString& path, void* buffer, DWORD size)
{
    OString keyPath = m_basePath;
    OString valueName = path;
    if (!ParsePath(keyPath, valueName))
        return RegResult::BadPath;
    const UniqueRegKey key = OpenKey(keyPath, false);
    if (!key)
        return RegResult::KeyNotOpened;

    // Read into a scratch buffer, so a value that does not fit leaves the caller's untouched.
    std::vector<BYTE> scratch(std::max<DWORD>(size, 1));
    DWORD length = size;
    const LSTATUS status =
        ::RegQueryValueExW(key.get(), valueName, nullptr, nullptr, scratch.data(), &length);
    if (status == ERROR_MORE_DATA)
        return RegResult::BufferTooSmall;
    if (status != ERROR_SUCCESS)
        return RegResult::Failed;
    if (length > 0)
        std::memcpy(buffer, scratch.data(), std::min(length, size));
    return static_cast<int>(length);
}

bool ORegistry::SetString(const OString& path, const OString& text)
{
    const std::wstring wide = RegistryWideText::From(text);
    const auto bytes = static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t));
    return SetValue(path, wide.c_str(), bytes, REG_SZ) == static_cast<int>(bytes);
}

OString ORegistry::GetString(const OString& path, const OString& defaultText)
{
    // Whatever the value's type, its bytes are taken as UTF-16 text; the zero-filled tail of
    // the buffer ends the text.
    const auto readText = [&](DWORD bufferBytes, int& result) {
        std::vector<wchar_t> buffer(bufferBytes / sizeof(wchar_t), L'\0');
        result = QueryValue(path, buffer.data(), bufferBytes - kTerminatorBytes);
        return result > 0 ? OString(buffer.data()) : defaultText;
    };
    int result = 0;
    OString text = readText(kSmallTextBytes, result);
    if (result == RegResult::BufferTooSmall)
        text = readText(kLargeTextBytes, result);
    return text;
}

bool ORegistry::GetKeyInfo(const OString& path)
{
    OString keyPath = m_basePath;
    OString valueName = path;
    if (!ParsePath(keyPath, valueName))
        return false;
    const UniqueRegKey key = OpenKey(JoinKeyName(keyPath, valueName), false);
    return key &&
           ::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool ORegistry::GetValueInfo(const OString& path, DWORD* size, DWORD* type)
{
    OString valueName;
    const UniqueRegKey key = OpenParsedKey(path, valueName, false);
    DWORD valueType = 0;
    DWORD valueSize = 0;
    if (!key || ::RegQueryValueExW(key.get(), valueName, nullptr, &valueType, nullptr,
                                   &valueSize) != ERROR_SUCCESS)
        return false;
    if (size)
        *size = valueSize;
    if (type)
        *type = valueType;
    return true;
}

int ORegistry::EnumKeys(const OString& keyPath, OStringArray& names)
{
    const UniqueRegKey key = OpenWholeKey(*this, keyPath);
    if (!key)
        return RegResult::Failed;
    CollectNames(names, [&](DWORD index, wchar_t* buffer, DWORD& length) {
        const LSTATUS status = ::RegEnumKeyW(key.get(), index, buffer, length);
        length = status == ERROR_SUCCESS ? static_cast<DWORD>(wcslen(buffer)) : 0;
        return status;
    });
    return names.GetCount();
}

int ORegistry::EnumValues(const OString& keyPath, OStringArray& names)
{
    const UniqueRegKey key = OpenWholeKey(*this, keyPath);
    if (!key)
        return RegResult::Failed;
    CollectNames(names, [&](DWORD index, wchar_t* buffer, DWORD& length) {
        return ::RegEnumValueW(key.get(), index, buffer, &length, nullptr, nullptr, nullptr,
                               nullptr);
    });
    return names.GetCount();
}

namespace
{
// The names that a listing gives for the key part of the path, filtered by its last component.
template <typename List>
int ListMatching(ORegistry& registry, const OString& path, OStringArray& names, List list)
{
    OString keyPath = registry.GetBasePath();
    OString pattern = path;
    if (!registry.ParsePath(keyPath, pattern))
        return RegResult::Failed;
    if (!HasWildcard(pattern))
        return list(path, names);

    OStringArray all;
    if (list(keyPath, all) < 0)
        return RegResult::Failed;
    names.SetSize(0);
    for (const OString& name : all)
    {
        if (WildcardMatch(pattern.GetWideText(), name.GetWideText()))
            names.Add(name);
    }
    return names.GetCount();
}
} // namespace

int ORegistry::EnumKeysMatching(const OString& path, OStringArray& names)
{
    return ListMatching(*this, path, names, [this](const OString& key, OStringArray& out) {
        return EnumKeys(key, out);
    });
}

int ORegistry::EnumValuesMatching(const OString& path, OStringArray& names)
{
    return ListMatching(*this, path, names, [this](const OString& key, OStringArray& out) {
        return EnumValues(key, out);
    });
}

bool ORegistry::Delete(const OString& path, bool recursive)
{
    OString keyPath = m_basePath;
    OString valueName = path;
    if (!ParsePath(keyPath, valueName))
        return false;
    const OString namedKey = valueName.IsEmpty() ? keyPath : JoinKeyName(keyPath, valueName);

    if (!GetKeyInfo(namedKey))
    {
        const UniqueRegKey key = OpenKey(keyPath, false);
        return key && ::RegDeleteValueW(key.get(), valueName) == ERROR_SUCCESS;
    }

    if (recursive)
    {
        OStringArray subkeys;
        EnumKeys(namedKey, subkeys);
        for (const OString& subkey : subkeys)
            Delete(JoinKeyName(namedKey, subkey), true);
    }
    // An empty value name names the key path itself, which deletes itself through its handle.
    const UniqueRegKey parent = OpenKey(keyPath, false);
    return parent && ::RegDeleteKeyW(parent.get(), valueName) == ERROR_SUCCESS;
}

bool ORegistry::DeleteMatching(const OString& path)
{
    OString keyPath = m_basePath;
    OString pattern = path;
    if (!ParsePath(keyPath, pattern))
        return false;
    if (!HasWildcard(pattern))
        return Delete(path, true);

    OStringArray subkeys;
    OStringArray values;
    EnumKeysMatching(path, subkeys);
    EnumValuesMatching(path, values);
    for (const OStringArray* names : {&subkeys, &values})
    {
        for (const OString& name : *names)
            Delete(JoinKeyName(keyPath, name), true);
    }
    return true;
}
