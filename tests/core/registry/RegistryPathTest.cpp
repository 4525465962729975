#include "core/registry/ORegistry.h"
#include "core/strings/OStringArray.h"

#include "core/registry/RegistryTestKey.h"

#include <gmock/gmock.h>

#include <string>

namespace
{
constexpr const wchar_t* kData =
    L"2:SYSTEM/CurrentControlSet/Control/Print/Printers/[PRINTER]/PrinterDriverData";
constexpr const wchar_t* kSettings =
    L"2:SYSTEM/CurrentControlSet/Control/Print/Printers/[PRINTER]/PrinterDriverData/Settings";

std::wstring Wide(const OString& text)
{
    return text.GetWideText();
}

struct ParseCase
{
    const wchar_t* base;
    const wchar_t* argument;
    bool parses;
    std::wstring keyPath;
    std::wstring valueName;
};

TEST(RegistryPath, ParsePathJoinsNormalisesAndExpands)
{
    const ParseCase cases[] = {
        {L"", L"Settings:Cleaning/Reminders Enabled", true, std::wstring(kSettings) + L"/Cleaning",
         L"Reminders Enabled"},
        {L"", L"settings:Cleaning/Reminders Enabled", true, std::wstring(kSettings) + L"/Cleaning",
         L"Reminders Enabled"},
        {L"", L"DATA:Foo", true, kData, L"Foo"},
        {L"", L"DATA:/Foo", true, kData, L"Foo"},
        {L"", L"DATA:Settings/", true, std::wstring(kData) + L"/Settings", L""},
        {L"", L"LOCAL:DebugLogMasks\\Src", true, L"2:SOFTWARE/Quellory/Drivers/DebugLogMasks",
         L"Src"},
        {L"", L"PRINT:Monitors/Quellory TCP//IP Port/Ports/IP_1", true,
         L"2:SYSTEM/CurrentControlSet/Control/Print/Monitors/Quellory TCP%2FIP Port/Ports",
         L"IP_1"},
        {L"Global:Development", L"Monitor Log API Calls", true,
         L"2:SOFTWARE/Quellory/Drivers/GlobalSettings/Development", L"Monitor Log API Calls"},
        {L"Settings:", L"Status/Send Timeout", true, std::wstring(kSettings) + L"/Status",
         L"Send Timeout"},
        {L"2:Base", L"LOCAL:X", true, L"2:SOFTWARE/Quellory/Drivers", L"X"},
        {L"2:SOFTWARE/X/", L"Y", true, L"2:SOFTWARE/X", L"Y"},
        {L"2:", L"Y", true, L"2:", L"Y"},
        {L"2:SOFTWARE/X//", L"Y", true, L"2:SOFTWARE/X%2F", L"Y"},
        {L"2:SOFTWARE/X", L"a::b", true, L"2:SOFTWARE/X", L"a:b"},
        {L"", L"2:SOFTWARE/X/LPT1:", true, L"2:SOFTWARE/X/LPT1:", L""},
        {L"", L"Nope:X", true, L"Nope:", L"X"},
        {L"", L"2:A%%B::C\\d%%e", true, L"2:A%25B%3AC", L"d%e"},
        {L"2:A", L"%%%", true, L"2:A", L"%%"},
        {L"", L"", false, L"", L""},
        {L"", L"Foo", false, L"", L""},
        // With an empty argument the base text names the key as a whole.
        {L"DATA:", L"", true, kData, L""},
        {L"DATA:/Sub", L"", true, std::wstring(kData) + L"//Sub", L""},
        {L"LOCAL_MACHINE:System\\CurrentControlSet", L"", true, L"2:System/CurrentControlSet", L""},
        {L"2:", L"", true, L"2:", L""},
        {L"Foo", L"", false, L"Foo", L""},
    };
    ORegistry registry;
    for (const ParseCase& c : cases)
    {
        OString keyPath = c.base;
        OString valuePath = c.argument;
        SCOPED_TRACE(std::wstring(c.base) + L" + " + c.argument);
        ASSERT_EQ(registry.ParsePath(keyPath, valuePath), c.parses);
        if (!c.parses)
            continue;
        EXPECT_EQ(Wide(keyPath), c.keyPath);
        EXPECT_EQ(Wide(valuePath), c.valueName);
    }
}

// Every alias, in any case, and the key that it stands for.
TEST(RegistryPath, AliasesExpandToTheirKeys)
{
    constexpr const wchar_t* kPrinter =
        L"2:SYSTEM/CurrentControlSet/Control/Print/Printers/[PRINTER]";
    constexpr const wchar_t* kDrivers = L"2:SOFTWARE/Quellory/Drivers";
    constexpr const wchar_t* kUserDrivers = L"1:SOFTWARE/Quellory/Drivers";
    const std::pair<const wchar_t*, std::wstring> aliases[] = {
        {L"classes_root", L"0:"},
        {L"current_user", L"1:"},
        {L"user", kUserDrivers},
        {L"usersettings", std::wstring(kUserDrivers) + L"/Printers/[PRINTER]/Settings"},
        {L"userstock", std::wstring(kUserDrivers) + L"/Paper Sizes/[PRINTER]"},
        {L"userpapersizes",
         std::wstring(kUserDrivers) + L"/Printers/[PRINTER]/PrinterDriverData/Paper Sizes"},
        {L"local_machine", L"2:"},
        {L"control", L"2:SYSTEM/CurrentControlSet/Control"},
        {L"print", L"2:SYSTEM/CurrentControlSet/Control/Print"},
        {L"monitor", L"2:SYSTEM/CurrentControlSet/Control/Print/Monitors/Tarnvik Network Monitor"},
        {L"pnpdata", std::wstring(kPrinter) + L"/PnPData"},
        {L"data", kData},
        {L"cache", std::wstring(kData) + L"/Cache"},
        {L"debug", std::wstring(kData) + L"/Development"},
        {L"fonts", std::wstring(kData) + L"/Downloaded Fonts"},
        {L"model", std::wstring(kData) + L"/Model"},
        {L"papersizes", std::wstring(kData) + L"/Paper Sizes"},
        {L"presets", std::wstring(kData) + L"/Presets"},
        {L"security", std::wstring(kData) + L"/Security"},
        {L"settings", kSettings},
        {L"enum", L"2:SYSTEM/CurrentControlSet/Enum"},
        {L"local", kDrivers},
        {L"stock", std::wstring(kDrivers) + L"/Paper Sizes"},
        {L"global", std::wstring(kDrivers) + L"/GlobalSettings"},
        {L"network", std::wstring(kDrivers) + L"/Network/@[SERVER]"},
        {L"parameterset", std::wstring(kDrivers) + L"/Parameter Sets"},
        {L"users", L"3:"},
    };
    ORegistry registry;
    for (const auto& [alias, target] : aliases)
    {
        SCOPED_TRACE(alias);
        OString keyPath = OString(alias) + ":";
        registry.ExpandPath(keyPath);
        EXPECT_EQ(Wide(keyPath), target);
        // A root target takes the rest directly, every other one after a '/'.
        keyPath = OString(alias) + ":X";
        registry.ExpandPath(keyPath);
        EXPECT_EQ(Wide(keyPath), target + (target.back() == L':' ? L"X" : L"/X"));
    }
}

TEST(RegistryPath, EscapesRoundTripAndDecodeLikeStoredPaths)
{
    for (const wchar_t* name :
         {L"plain", L"%", L"/lead", L":lead", L"a%2541", L"%%", L"a/b:c%d", L"LPT1:", L"%41"})
    {
        SCOPED_TRACE(name);
        const OString escaped = EscapePathComponent(name);
        EXPECT_EQ(Wide(escaped).find_first_of(L"/:"), std::wstring::npos);
        EXPECT_EQ(Wide(UnescapePathComponent(escaped)), name);
    }
    EXPECT_EQ(Wide(EscapePathComponent(L"a%41")), L"a%2541");

    const std::pair<const wchar_t*, const wchar_t*> decoded[] = {
        {L"%2Fx", L"/x"}, {L"x%4", L"x%4"}, {L"%5c", L"\\"}, {L"%zz", L"3"}, {L"%2541", L"%41"},
    };
    for (const auto& [text, expected] : decoded)
        EXPECT_EQ(Wide(UnescapePathComponent(text)), expected) << text;
}

TEST(RegistryPath, SplitRootPathNamesOnlyKeysBelowARoot)
{
    HKEY root = nullptr;
    OString subkey;
    EXPECT_TRUE(ORegistry::SplitRootPath(L"2:SOFTWARE/X%2FY/", &root, subkey));
    EXPECT_EQ(root, HKEY_LOCAL_MACHINE);
    EXPECT_EQ(Wide(subkey), L"SOFTWARE\\X/Y");
    EXPECT_TRUE(ORegistry::SplitRootPath(L"1:A/LPT1:", &root, subkey));
    EXPECT_EQ(root, HKEY_CURRENT_USER);
    EXPECT_EQ(Wide(subkey), L"A\\LPT1:");

    for (const wchar_t* keyPath :
         {L"2:", L"2:/", L"5:X", L":X", L"22:X", L"DATA:X", L"X", L"2:A%00B", L"2:A/%00"})
        EXPECT_FALSE(ORegistry::SplitRootPath(keyPath, &root, subkey)) << keyPath;
}

TEST(RegistryPath, FullKeyNamesKeepColonsInsideNames)
{
    ORegistry registry;
    EXPECT_EQ(Wide(registry.GetFullKeyName(L"LOCAL:DebugLogMasks")),
              L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Quellory\\Drivers\\DebugLogMasks");
    EXPECT_EQ(Wide(registry.GetFullKeyName(L"USERS:")), L"HKEY_USERS\\");
    EXPECT_EQ(Wide(registry.GetFullKeyName(L"Foo")), L"");
    // A port name filled into a path keeps its ':'; it is no root code.
    EXPECT_EQ(Wide(RootedPathToRegTextKey(L"2:SYSTEM/Ports/LPT1:")),
              L"HKEY_LOCAL_MACHINE\\SYSTEM\\Ports\\LPT1:");
    EXPECT_EQ(Wide(RegTextKeyToPath(L"HKEY_CURRENT_USER\\A/B\\C:D\\HKEY_USERS\\E")),
              L"1:A%2FB/C%3AD/HKEY_USERS/E");

    OStringArray paths;
    paths.Add(L"DATA:");
    paths.Add(L"Foo");
    OStringArray fullNames;
    fullNames.Add(L"stale");
    registry.GetFullKeyNames(paths, fullNames);
    ASSERT_EQ(fullNames.GetCount(), 2);
    EXPECT_EQ(Wide(fullNames[0]), L"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\"
                                  L"Print\\Printers\\[PRINTER]\\PrinterDriverData");
    EXPECT_EQ(Wide(fullNames[1]), L"");
}

TEST(RegistryPath, RootsHoldWholeNamesOnly)
{
    OStringArray roots;
    roots.Add(L"");
    roots.Add(L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Quellory\\Drivers");
    OStringArray hive;
    hive.Add(L"HKEY_LOCAL_MACHINE\\");

    const std::pair<const wchar_t*, bool> cases[] = {
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Quellory\\Drivers", true},
        {L"hkey_local_machine\\software\\quellory\\drivers", true},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Quellory\\Drivers\\ZARP", true},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Quellory\\DriversX", false},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Quellory\\Drivers/..\\X", false},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE", false},
        {L"", false},
    };
    for (const auto& [name, under] : cases)
        EXPECT_EQ(IsPathUnderAnyRoot(name, roots), under) << name;
    EXPECT_TRUE(IsPathUnderAnyRoot(L"HKEY_LOCAL_MACHINE\\Anything", hive));
    EXPECT_FALSE(IsPathUnderAnyRoot(L"HKEY_CURRENT_USER\\Anything", hive));
    EXPECT_FALSE(IsPathUnderAnyRoot(L"HKEY_LOCAL_MACHINE\\X", OStringArray()));
}

// Registry text names keys in several spellings. Whatever the spelling, the full name that a
// check sees must be the key that is then opened and written.
TEST(RegistryPath, ResolveKeyGivesTheKeyThatIsTouched)
{
    const RegistryTestKey testKey(L"Resolve");
    const std::wstring rooted = Wide(testKey.Path());
    const std::wstring full = L"HKEY_CURRENT_USER\\" + testKey.Subkey();
    struct Case
    {
        std::wstring spelling;
        std::wstring below; // the key, relative to the test key, that the spelling names
    };
    const Case cases[] = {
        {full + L"\\Sub", L"Sub"},
        {L"hkey_current_user\\" + testKey.Subkey() + L"\\Sub", L"Sub"},
        {rooted + L"/Sub", L"Sub"},
        {L"CURRENT_USER:" + rooted.substr(2) + L"\\Sub", L"Sub"},
        {rooted + L"/A%5CB", L"A\\B"},
        {full + L"\\Odd/Name\\x%5Cy", L"Odd/Name\\x%5Cy"},
        {full + L"\\Port:1", L"Port:1"},
    };

    ORegistry registry;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.spelling);
        const auto location = registry.ResolveKey(c.spelling.c_str());
        ASSERT_TRUE(location.has_value());
        EXPECT_EQ(location->root, HKEY_CURRENT_USER);
        EXPECT_EQ(Wide(location->subkey), testKey.Subkey() + L"\\" + c.below);
        EXPECT_EQ(Wide(location->fullName), L"HKEY_CURRENT_USER\\" + Wide(location->subkey));

        // The way the text import writes a section: the key as base path, then its values.
        registry.SetBasePath(location->keyPath);
        ASSERT_EQ(registry.SetValue(L"Marker", "x", 1, REG_BINARY), 1);
        std::wstring data;
        DWORD type = 0;
        EXPECT_TRUE(testKey.ReadValue(c.below, L"Marker", data, type));
        EXPECT_TRUE(registry.Delete(location->keyPath + "/", true));
    }

    for (const wchar_t* none :
         {L"HKEY_CURRENT_USER", L"HKEY_CURRENT_USER\\", L"Foo", L"", L"Unknown:Key",
          L"HKCU\\Software", L"LOCAL_MACHINE:", L"LOCAL:ZARP%00/Other", L"DATA:/Sub"})
        EXPECT_FALSE(registry.ResolveKey(none).has_value()) << none;
}
} // namespace
