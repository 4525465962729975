// The registry path language: normalising, joining, splitting and expanding paths, the escapes
// inside names, and the translation between rooted paths, API subkeys and full key names.
#include "core/registry/ORegistry.h"

#include "core/registry/RegistryWideText.h"
#include "core/strings/OStringArray.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

using namespace std::string_view_literals;
using RegistryWideText::EndsWith;
using RegistryWideText::ReplaceAll;

namespace
{
struct RegistryAlias
{
    std::wstring_view name; // upper case
    std::wstring_view target;
};

// Sorted by name, so that a lookup is a binary search. Targets may hold placeholders, which
// a printer-bound registry fills after the expansion.
constexpr std::array kAliases{
    RegistryAlias{L"CACHE", L"2:SYSTEM/CurrentControlSet/Control/Print/Printers/[PRINTER]/"
                            L"PrinterDriverData/Cache"},
    RegistryAlias{L"CLASSES_ROOT", L"0:"},
    RegistryAlias{L"CONTROL", L"2:SYSTEM/CurrentControlSet/Control"},
    RegistryAlias{L"CURRENT_USER", L"1:"},
    RegistryAlias{L"DATA",
                  L"2:SYSTEM/CurrentControlSet/Control/Print/Printers/[PRINTER]/PrinterDriverData"},
    RegistryAlias{L"DEBUG", L"2:SYSTEM/CurrentControlSet/Control/Print/Printers/[PRINTER]/"
                            L"PrinterDriverData/Development"},
    RegistryAlias{L"ENUM", L"2:SYSTEM/CurrentControlSet/Enum"},
    RegistryAlias{L"FONTS", L"2:SYSTEM/CurrentControlSet/Control/Print/Printers/[PRINTER]/"
                            L"PrinterDriverData/Downloaded Fonts"},
    RegistryAlias{L"GLOBAL", L"2:SOFTWARE/Quellory/Drivers/GlobalSettings"},
    RegistryAlias{L"LOCAL", L"2:SOFTWARE/Quellory/Drivers"},
    RegistryAlias{L"LOCAL_MACHINE", L"2:"},
    RegistryAlias{L"MODEL", L"2:SYSTEM/CurrentControlSet/Control/Print/Printers/[PRINTER]/"
                            L"PrinterDriverData/Model"},
    RegistryAlias{L"MONITOR",
                  L"2:SYSTEM/CurrentControlSet/Control/Print/Monitors/Tarnvik Network Monitor"},
    RegistryAlias{L"NETWORK", L"2:SOFTWARE/Quellory/Drivers/Network/@[SERVER]"},
    RegistryAlias{L"PAPERSIZES", L"2:SYSTEM/CurrentControlSet/Control/Print/Printers/[PRINTER]/"
                                 L"PrinterDriverData/Paper Sizes"},
    RegistryAlias{L"PARAMETERSET", L"2:SOFTWARE/Quellory/Drivers/Parameter Sets"},
    RegistryAlias{L"PNPDATA",
                  L"2:SYSTEM/CurrentControlSet/Control/Print/Printers/[PRINTER]/PnPData"},
    RegistryAlias{L"PRESETS", L"2:SYSTEM/CurrentControlSet/Control/Print/Printers/[PRINTER]/"
                              L"PrinterDriverData/Presets"},
    RegistryAlias{L"PRINT", L"2:SYSTEM/CurrentControlSet/Control/Print"},
    RegistryAlias{L"SECURITY", L"2:SYSTEM/CurrentControlSet/Control/Print/Printers/[PRINTER]/"
                               L"PrinterDriverData/Security"},
    RegistryAlias{L"SETTINGS", L"2:SYSTEM/CurrentControlSet/Control/Print/Printers/[PRINTER]/"
                               L"PrinterDriverData/Settings"},
    RegistryAlias{L"STOCK", L"2:SOFTWARE/Quellory/Drivers/Paper Sizes"},
    RegistryAlias{L"USER", L"1:SOFTWARE/Quellory/Drivers"},
    RegistryAlias{L"USERPAPERSIZES",
                  L"1:SOFTWARE/Quellory/Drivers/Printers/[PRINTER]/PrinterDriverData/Paper Sizes"},
    RegistryAlias{L"USERS", L"3:"},
    RegistryAlias{L"USERSETTINGS", L"1:SOFTWARE/Quellory/Drivers/Printers/[PRINTER]/Settings"},
    RegistryAlias{L"USERSTOCK", L"1:SOFTWARE/Quellory/Drivers/Paper Sizes/[PRINTER]"},
};
static_assert(kAliases.size() == 27);
static_assert(std::is_sorted(kAliases.begin(), kAliases.end(),
                             [](const RegistryAlias& a, const RegistryAlias& b) {
                                 return a.name < b.name;
                             }));

const RegistryAlias* FindAlias(std::wstring_view name)
{
    const auto it = std::lower_bound(
        kAliases.begin(), kAliases.end(), name,
        [](const RegistryAlias& alias, std::wstring_view key) { return alias.name < key; });
    return (it != kAliases.end() && it->name == name) ? &*it : nullptr;
}

struct RegistryRoot
{
    wchar_t code; // the digit of a rooted path
    HKEY key;
    std::wstring_view name; // the root's name in registry text
};

const std::array kRoots{
    RegistryRoot{L'0', HKEY_CLASSES_ROOT, L"HKEY_CLASSES_ROOT"},
    RegistryRoot{L'1', HKEY_CURRENT_USER, L"HKEY_CURRENT_USER"},
    RegistryRoot{L'2', HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE"},
    RegistryRoot{L'3', HKEY_USERS, L"HKEY_USERS"},
};

const RegistryRoot* FindRootByCode(std::wstring_view code)
{
    if (code.size() != 1)
        return nullptr;
    const auto it = std::find_if(kRoots.begin(), kRoots.end(),
                                 [&](const RegistryRoot& root) { return root.code == code[0]; });
    return it != kRoots.end() ? &*it : nullptr;
}

// The root whose name, followed by a backslash, begins a full key name. Windows takes root
// names in any case, and so must every check that guards what a full key name touches.
const RegistryRoot* FindRootOfFullName(std::wstring_view fullName)
{
    for (const RegistryRoot& root : kRoots)
    {
        if (RegistryWideText::StartsWithNoCase(fullName, root.name) &&
            fullName.size() > root.name.size() && fullName[root.name.size()] == L'\\')
            return &root;
    }
    return nullptr;
}

// The short escapes a caller may write ("%%", "//", "::") become the long ones, and '\' a '/'.
std::wstring Normalize(std::wstring text)
{
    ReplaceAll(text, L"%%"sv, L"%25"sv);
    ReplaceAll(text, L"//"sv, L"%2F"sv);
    ReplaceAll(text, L"::"sv, L"%3A"sv);
    ReplaceAll(text, L"\\"sv, L"/"sv);
    return text;
}

// The value of one digit of a "%XX" escape. Only decimal digits are taken as such; any other
// character gives its low four bits plus 9, which is right for 'A'-'F' and 'a'-'f' and keeps
// other text decodable without complaint, as stored paths rely on.
unsigned EscapeDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    return (c & 0xFu) + 9;
}

// One byte of the system's ANSI code page as the character it stands for.
wchar_t AnsiCharacter(unsigned char byte)
{
    wchar_t wide = 0;
    const auto narrow = static_cast<char>(byte);
    if (::MultiByteToWideChar(CP_ACP, 0, &narrow, 1, &wide, 1) != 1)
        return static_cast<wchar_t>(byte);
    return wide;
}

std::wstring Unescape(std::wstring text)
{
    for (size_t at = text.find(L'%'); at != std::wstring::npos && at + 2 < text.size();
         at = text.find(L'%', at + 1))
    {
        const unsigned byte =
            ((EscapeDigit(text[at + 1]) << 4) & 0xFFu) | EscapeDigit(text[at + 2]);
        text.replace(at, 3, 1, AnsiCharacter(static_cast<unsigned char>(byte)));
    }
    return text;
}

void TrimTrailing(std::wstring& text, wchar_t c)
{
    while (EndsWith(text, c))
        text.pop_back();
}

// The native registry takes names as counted strings of at most 0xFFFC bytes, and the API cuts a
// longer name to that length without a word; a NUL ends the name the API sees. Either way the
// key touched would be an ancestor of the one named, so such a name names no key at all.
constexpr size_t kLongestSubkeyChars = 0xFFFC / sizeof(wchar_t);

bool IsWholeSubkeyName(std::wstring_view subkey)
{
    return !subkey.empty() && subkey.size() <= kLongestSubkeyChars &&
           subkey.find(L'\0') == std::wstring_view::npos;
}
} // namespace

ORegistry::ORegistry() = default;
ORegistry::~ORegistry() = default;

OString EscapePathComponent(const OString& name)
{
    std::wstring text = RegistryWideText::From(name);
    ReplaceAll(text, L"%"sv, L"%25"sv);
    ReplaceAll(text, L"/"sv, L"%2F"sv);
    ReplaceAll(text, L":"sv, L"%3A"sv);
    return RegistryWideText::To(text);
}

OString UnescapePathComponent(const OString& text)
{
    return RegistryWideText::To(Unescape(RegistryWideText::From(text)));
}

bool ORegistry::ParsePath(OString& keyPath, OString& valuePath)
{
    const bool wholePath = valuePath.IsEmpty();
    const std::wstring base = Normalize(RegistryWideText::From(keyPath));
    const std::wstring value =
        wholePath ? std::wstring() : Normalize(RegistryWideText::From(valuePath));
    keyPath = RegistryWideText::To(base);
    valuePath = RegistryWideText::To(value);

    // A path argument with its own alias or root code stands alone.
    std::wstring working;
    if (value.find(L':', 1) != std::wstring::npos)
    {
        working = value;
    }
    else
    {
        working = base;
        TrimTrailing(working, L'/');
        if (!wholePath)
        {
            if (!working.empty() && !EndsWith(working, L':'))
                working += L'/';
            working += value;
        }
    }

    const size_t separator = working.find_last_of(L":/");
    if (separator == std::wstring::npos)
        return false;

    if (wholePath)
    {
        keyPath = RegistryWideText::To(working);
    }
    else
    {
        // A ':' belongs to the key path ("2:"), a '/' only separates.
        const size_t keyEnd = working[separator] == L':' ? separator + 1 : separator;
        keyPath = RegistryWideText::To(std::wstring_view(working).substr(0, keyEnd));
        valuePath = RegistryWideText::To(Unescape(working.substr(separator + 1)));
    }
    ExpandPath(keyPath);
    return true;
}

void ORegistry::ExpandPath(OString& keyPath)
{
    const std::wstring text = RegistryWideText::From(keyPath);
    const size_t colon = text.find(L':');
    if (colon == std::wstring::npos)
        return;

    OString alias = RegistryWideText::To(std::wstring_view(text).substr(0, colon));
    alias.MakeUpper();
    const RegistryAlias* found = FindAlias(RegistryWideText::From(alias));
    if (!found)
        return; // a root code, an empty or unknown word: the key path keeps it

    const std::wstring_view rest = std::wstring_view(text).substr(colon + 1);
    std::wstring expanded(found->target);
    if (!rest.empty() && !EndsWith(expanded, L':') && !EndsWith(expanded, L'/'))
        expanded += L'/';
    expanded += rest;
    keyPath = RegistryWideText::To(expanded);
}

bool ORegistry::SplitRootPath(const OString& keyPath, HKEY* root, OString& subkey)
{
    *root = nullptr;
    const std::wstring text = RegistryWideText::From(keyPath);
    const size_t colon = text.find(L':');
    if (colon == 0 || colon == std::wstring::npos)
        return false;

    if (const RegistryRoot* found = FindRootByCode(std::wstring_view(text).substr(0, colon)))
        *root = found->key;

    std::wstring name = text.substr(colon + 1);
    std::replace(name.begin(), name.end(), L'/', L'\\');
    name = Unescape(std::move(name));
    TrimTrailing(name, L'\\');
    subkey = RegistryWideText::To(name);
    return *root != nullptr && IsWholeSubkeyName(name);
}

OString RootedPathToRegTextKey(const OString& keyPath)
{
    // Only the root code at the start is a root: a ':' inside a key name that a placeholder
    // filled in ("LPT1:") must stay part of that name.
    std::wstring text = RegistryWideText::From(keyPath);
    if (text.size() >= 2 && text[1] == L':')
    {
        if (const RegistryRoot* root = FindRootByCode(std::wstring_view(text).substr(0, 1)))
            text.replace(0, 2, std::wstring(root->name) + L"/");
    }
    std::replace(text.begin(), text.end(), L'/', L'\\');
    return RegistryWideText::To(Unescape(std::move(text)));
}

OString RegTextKeyToPath(const OString& keyName)
{
    std::wstring text = RegistryWideText::From(EscapePathComponent(keyName));
    if (const RegistryRoot* root = FindRootOfFullName(text))
        text.replace(0, root->name.size() + 1, std::wstring{root->code, L':'});
    std::replace(text.begin(), text.end(), L'\\', L'/');
    return RegistryWideText::To(text);
}

OString ORegistry::GetFullKeyName(const OString& path)
{
    OString keyPath = path;
    OString valuePath;
    if (!ParsePath(keyPath, valuePath))
        return OString();
    return RootedPathToRegTextKey(keyPath);
}

void ORegistry::GetFullKeyNames(const OStringArray& paths, OStringArray& fullNames)
{
    fullNames.SetSize(0);
    for (const OString& path : paths)
        fullNames.Add(GetFullKeyName(path));
}

std::optional<RegistryKeyLocation> ORegistry::ResolveKey(const OString& pathOrFullName)
{
    const std::wstring text = RegistryWideText::From(pathOrFullName);
    RegistryKeyLocation location;
    location.keyPath = FindRootOfFullName(text) ? RegTextKeyToPath(pathOrFullName) : pathOrFullName;

    OString valuePath;
    if (!ParsePath(location.keyPath, valuePath))
        return std::nullopt;
    // Every later use parses the key path again (as the base of a value, or to open it); one
    // that would normalise into another text would touch another key.
    const std::wstring keyPath = RegistryWideText::From(location.keyPath);
    if (Normalize(keyPath) != keyPath)
        return std::nullopt;
    if (!SplitRootPath(location.keyPath, &location.root, location.subkey))
        return std::nullopt;

    const auto root = std::find_if(kRoots.begin(), kRoots.end(),
                                   [&](const RegistryRoot& r) { return r.key == location.root; });
    location.fullName = RegistryWideText::To(std::wstring(root->name) + L"\\" +
                                             RegistryWideText::From(location.subkey));
    return location;
}
