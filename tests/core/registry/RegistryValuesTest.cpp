#include "core/registry/ORegistry.h"
#include "core/strings/OStringArray.h"

#include "core/registry/RegistryTestKey.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace
{
std::vector<std::wstring> Names(const OStringArray& names)
{
    std::vector<std::wstring> result;
    for (const OString& name : names)
        result.emplace_back(name.GetWideText());
    return result;
}

class RegistryValues : public ::testing::Test
{
protected:
    RegistryValues() { m_registry.SetBasePath(m_key.Path()); }

    void SetBytes(const OString& path, size_t size, DWORD type = REG_BINARY)
    {
        const std::vector<BYTE> bytes(size, 0x41);
        ASSERT_EQ(m_registry.SetValue(path, bytes.data(), static_cast<DWORD>(size), type),
                  static_cast<int>(size));
    }

    RegistryTestKey m_key{L"Values"};
    ORegistry m_registry;
};

TEST_F(RegistryValues, SetValueCreatesTheKeysAlongThePath)
{
    const DWORD number = 30;
    EXPECT_EQ(m_registry.SetValue(L"Masks\\Deep/Src", &number, sizeof(number), REG_DWORD), 4);
    EXPECT_TRUE(m_key.Exists(L"Masks\\Deep"));
    DWORD size = 0;
    DWORD type = 0;
    EXPECT_TRUE(m_registry.GetValueInfo(L"Masks/Deep/Src", &size, &type));
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_FALSE(m_registry.GetValueInfo(L"Masks/Deep/Missing", nullptr, nullptr));
}

TEST_F(RegistryValues, QueryValueReportsEachFailureByItsCode)
{
    SetBytes(L"One", 1);
    SetBytes(L"Eight", 8);

    DWORD buffer = 0x12345678;
    EXPECT_EQ(m_registry.QueryValue(L"One", &buffer, sizeof(buffer)), 1);
    EXPECT_EQ(buffer & 0xFF, 0x41u);

    buffer = 0x12345678;
    EXPECT_EQ(m_registry.QueryValue(L"Eight", &buffer, sizeof(buffer)), RegResult::BufferTooSmall);
    EXPECT_EQ(buffer, 0x12345678u) << "a value that does not fit leaves the buffer alone";
    EXPECT_EQ(m_registry.QueryValue(L"Missing", &buffer, sizeof(buffer)), RegResult::Failed);
    EXPECT_EQ(m_registry.QueryValue(L"Nope:Key/Value", &buffer, sizeof(buffer)),
              RegResult::KeyNotOpened);

    ORegistry unbased;
    EXPECT_EQ(unbased.QueryValue(L"Foo", &buffer, sizeof(buffer)), RegResult::BadPath);
}

TEST_F(RegistryValues, GetStringFallsBackToTheDefaultOnlyWhenNothingCanBeRead)
{
    EXPECT_TRUE(m_registry.SetString(L"Empty", L""));
    SetBytes(L"NoBytes", 0, REG_SZ);
    EXPECT_TRUE(m_registry.SetString(L"Abc", L"abc"));
    const std::wstring longText(5000, L'x'); // 10000 bytes: past the first read
    EXPECT_TRUE(m_registry.SetString(L"Long", longText.c_str()));
    SetBytes(L"Huge", 131072, REG_SZ);

    DWORD size = 0;
    EXPECT_TRUE(m_registry.GetValueInfo(L"Abc", &size, nullptr));
    EXPECT_EQ(size, 8u);

    EXPECT_STREQ(m_registry.GetString(L"Empty", L"dflt").GetWideText(), L"");
    EXPECT_STREQ(m_registry.GetString(L"NoBytes", L"dflt").GetWideText(), L"dflt");
    EXPECT_STREQ(m_registry.GetString(L"Missing", L"dflt").GetWideText(), L"dflt");
    EXPECT_STREQ(m_registry.GetString(L"Abc", L"dflt").GetWideText(), L"abc");
    EXPECT_EQ(std::wstring(m_registry.GetString(L"Long", L"").GetWideText()), longText);
    EXPECT_STREQ(m_registry.GetString(L"Huge", L"dflt").GetWideText(), L"dflt");
}

// The first read takes 8190 bytes, the second 131070; each leaves room for a terminating zero.
// Binary data, since Wine counts a missing terminator into the size of a REG_SZ value.
TEST_F(RegistryValues, GetStringReadsWholeTextsUpToTheSecondBuffer)
{
    const std::pair<size_t, size_t> sizes[] = {
        {8190, 4095}, {8192, 4096}, {131070, 65535}, {131071, 0}, {131072, 0}};
    for (const auto& [bytes, characters] : sizes)
    {
        SCOPED_TRACE(bytes);
        SetBytes(L"Text", bytes);
        const OString text = m_registry.GetString(L"Text", L"");
        EXPECT_EQ(static_cast<size_t>(text.GetLength()), characters);
    }
}

TEST_F(RegistryValues, KeyInfoTellsKeysFromValues)
{
    SetBytes(L"Settings/Value", 1);
    EXPECT_TRUE(m_registry.GetKeyInfo(L"Settings"));
    EXPECT_FALSE(m_registry.GetKeyInfo(L"Settings/Value"));
    EXPECT_FALSE(m_registry.GetKeyInfo(L"Missing"));
}

TEST_F(RegistryValues, EnumerationsSortCaseSensitivelyAndFilterByPattern)
{
    for (const wchar_t* name : {L"a", L"B", L"Pa", L"Pb", L"c:d"})
    {
        SetBytes(OString(L"Keys/") + EscapePathComponent(name) + "/v", 1);
        SetBytes(OString(L"Values/") + EscapePathComponent(name), 1);
    }
    SetBytes(L"Values/", 1); // the key's default value

    OStringArray names;
    EXPECT_EQ(m_registry.EnumKeys(m_key.Path() + "/Keys", names), 5);
    EXPECT_THAT(Names(names), ::testing::ElementsAre(L"B", L"Pa", L"Pb", L"a", L"c:d"));
    EXPECT_EQ(m_registry.EnumValuesMatching(L"Values/P*", names), 2);
    EXPECT_THAT(Names(names), ::testing::ElementsAre(L"Pa", L"Pb"));
    EXPECT_EQ(m_registry.EnumKeysMatching(L"Keys/?", names), 2);
    EXPECT_THAT(Names(names), ::testing::ElementsAre(L"B", L"a"));
    EXPECT_EQ(m_registry.EnumValuesMatching(L"Values/*", names), 6);
    EXPECT_EQ(Names(names).front(), L"") << "the default value has the empty name";

    // Without a wildcard the path, taken whole, names the key that is listed.
    EXPECT_EQ(m_registry.EnumValuesMatching(m_key.Path() + "/Keys/Pa", names), 1);
    EXPECT_THAT(Names(names), ::testing::ElementsAre(L"v"));

    EXPECT_EQ(m_registry.EnumKeys(m_key.Path() + "/Missing", names), RegResult::Failed);
    EXPECT_EQ(m_registry.EnumValuesMatching(L"Missing/*", names), RegResult::Failed);
    EXPECT_EQ(names.GetCount(), 1) << "a failed listing keeps the array";
}

TEST_F(RegistryValues, DeleteRemovesTreesOnlyWhenAskedTo)
{
    SetBytes(L"Tree/Sub%2F1/Deeper/v", 1);
    SetBytes(L"Tree/Sub%3A2/v", 1);
    SetBytes(L"Tree/Sub%252/v", 1);
    SetBytes(L"Tree/v", 1);

    EXPECT_FALSE(m_registry.Delete(L"Tree/", false));
    EXPECT_TRUE(m_key.Exists(L"Tree\\Sub/1\\Deeper"));

    EXPECT_TRUE(m_registry.Delete(L"Tree/v", false));
    EXPECT_FALSE(m_registry.Delete(L"Tree/v", false));
    EXPECT_TRUE(m_registry.Delete(L"Tree/", true));
    EXPECT_FALSE(m_key.Exists(L"Tree"));
    EXPECT_TRUE(m_key.Exists());
}

TEST_F(RegistryValues, DeleteMatchingEmptiesAKeyWhateverItsNamesHold)
{
    SetBytes(L"Box/Sub%2Fkey/v", 1);
    SetBytes(L"Box/Sub%3Akey/v", 1);
    SetBytes(L"Box/Keep", 1);
    SetBytes(L"Box/Left/Keep", 1);
    SetBytes(L"Box/Left%5CKeep", 1); // one value whose name holds a backslash
    SetBytes(L"Box/%25", 1);

    EXPECT_TRUE(m_registry.DeleteMatching(L"Box/Le*"));
    OStringArray names;
    EXPECT_EQ(m_registry.EnumKeys(m_key.Path() + "/Box", names), 2);
    EXPECT_EQ(m_registry.EnumValues(m_key.Path() + "/Box", names), 2);
    EXPECT_THAT(Names(names), ::testing::ElementsAre(L"%", L"Keep"));

    EXPECT_TRUE(m_registry.DeleteMatching(L"Box/*"));
    EXPECT_EQ(m_registry.EnumKeys(m_key.Path() + "/Box", names), 0);
    EXPECT_EQ(m_registry.EnumValues(m_key.Path() + "/Box", names), 0);
    EXPECT_TRUE(m_key.Exists(L"Box"));
}

// Paths arrive from the network in ZARP requests. Whatever they hold, the value lands in the key
// that the path names, or nowhere: never in a key above it.
TEST_F(RegistryValues, HostileNamesLandInTheirOwnKeyOrNowhere)
{
    // The registry has no parent-key notation: ".." is a name like any other.
    SetBytes(L"Dots/../v", 1);
    SetBytes(L"Dots/%2E%2E/w", 1);
    EXPECT_TRUE(m_key.Exists(L"Dots\\.."));
    std::wstring data;
    DWORD type = 0;
    for (const wchar_t* name : {L"v", L"w"})
    {
        EXPECT_FALSE(m_key.ReadValue(L"", name, data, type)) << name;
        EXPECT_TRUE(m_key.ReadValue(L"Dots\\..", name, data, type)) << name;
    }

    // A key name cannot hold a NUL; the key before it is another key.
    DWORD buffer = 0;
    EXPECT_EQ(m_registry.SetValue(L"Cut%00Off/v", "x", 1, REG_BINARY), RegResult::Failed);
    EXPECT_FALSE(m_key.Exists(L"Cut"));
    SetBytes(L"Cut/v", 1);
    EXPECT_EQ(m_registry.QueryValue(L"Cut%00Off/v", &buffer, 1), RegResult::KeyNotOpened);
    EXPECT_FALSE(m_registry.Delete(L"Cut%00/", true));
    EXPECT_TRUE(m_key.Exists(L"Cut"));

    // Nor can a name outgrow the registry's counted strings, which would cut it to an ancestor.
    OString deep = L"Deep";
    const std::wstring component(200, L'a');
    while (deep.GetLength() < 0x8000)
        deep += OString(L"/") + component.c_str();
    EXPECT_EQ(m_registry.SetValue(deep + "/v", "x", 1, REG_BINARY), RegResult::Failed);
    EXPECT_FALSE(m_key.Exists(L"Deep"));
}

TEST_F(RegistryValues, DeleteMatchingStarWithADefaultValueTakesTheKeyItself)
{
    SetBytes(L"Box/", 1);
    SetBytes(L"Box/Sub/v", 1);
    EXPECT_TRUE(m_registry.DeleteMatching(L"Box/*"));
    EXPECT_FALSE(m_key.Exists(L"Box"));
}
} // namespace

namespace
{
// What a printer-bound registry changes: how paths expand and which key is opened.
class RedirectingRegistry : public ORegistry
{
public:
    explicit RedirectingRegistry(OString target)
        : m_target(std::move(target))
    {
    }
    void ExpandPath(OString& keyPath) override
    {
        ORegistry::ExpandPath(keyPath);
        keyPath.Replace(L"[PRINTER]", L"P");
    }
    UniqueRegKey OpenKey(const OString& keyPath, bool create) override
    {
        opened.emplace_back(keyPath.GetWideText());
        return ORegistry::OpenKey(m_target, create);
    }

    std::vector<std::wstring> opened;

private:
    OString m_target;
};

TEST(RegistrySubclass, EveryOperationExpandsAndOpensThroughTheOverrides)
{
    const RegistryTestKey key(L"Subclass");
    RedirectingRegistry registry(key.Path());
    const std::wstring data =
        L"2:SYSTEM/CurrentControlSet/Control/Print/Printers/P/PrinterDriverData";

    ASSERT_EQ(registry.SetValue(L"DATA:Settings/V", "x", 1, REG_BINARY), 1);
    char byte = 0;
    EXPECT_EQ(registry.QueryValue(L"DATA:Other/V", &byte, 1), 1);
    OStringArray names;
    EXPECT_EQ(registry.EnumValues(L"DATA:", names), 1);
    EXPECT_THAT(registry.opened,
                ::testing::ElementsAre(data + L"/Settings", data + L"/Other", data));
    EXPECT_EQ(std::wstring(registry.GetFullKeyName(L"DATA:").GetWideText()),
              L"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\P\\"
              L"PrinterDriverData");
}
} // namespace
