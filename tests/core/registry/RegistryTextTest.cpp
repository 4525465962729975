#include "RegistryTestKey.h"
#include "core/base/UniqueHandle.h"
#include "core/registry/ORegistry.h"
#include "core/strings/OStringArray.h"

#include "RegistryTextTestLines.h"

#include <gmock/gmock.h>
#include <zlib.h>

#include <windows.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace
{

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

using testsupport::Wide;

std::vector<std::wstring> Wide(const OStringArray& lines)
{
    return testsupport::WideLines(lines);
}

OStringArray Lines(const std::vector<std::wstring>& lines)
{
    OStringArray result;
    for (const std::wstring& line : lines)
        result.Add(OString(line.c_str()));
    return result;
}

std::vector<BYTE> Units(std::wstring_view units)
{
    const auto* first = reinterpret_cast<const BYTE*>(units.data());
    return {first, first + units.size() * sizeof(wchar_t)};
}

std::vector<BYTE> Text(const std::wstring& text)
{
    return Units(std::wstring_view(text.c_str(), text.size() + 1));
}

struct StoredValue
{
    DWORD type = REG_NONE;
    std::vector<BYTE> bytes;

    bool operator==(const StoredValue&) const = default;
    friend void PrintTo(const StoredValue& value, std::ostream* out)
    {
        *out << "type " << value.type << ", " << value.bytes.size() << " bytes";
        for (size_t i = 0; i < value.bytes.size() && i < 16; ++i)
            *out << (i == 0 ? ": " : " ") << std::hex << int{value.bytes[i]} << std::dec;
    }
};

// The test's own key, reached both through the registry API (to set up and to look) and as a
// registry path and full key name.
class RegistryTextTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(CreateKey(L"")); }

    std::wstring Subkey(const std::wstring& below) const { return m_key.Below(below); }
    OString FullName(const std::wstring& below = L"") const
    {
        return OString((L"HKEY_CURRENT_USER\\" + Subkey(below)).c_str());
    }
    // Names below the key hold no '/' here, so backslashes simply become separators.
    OString Path(const std::wstring& below = L"") const
    {
        std::wstring path = below;
        for (wchar_t& c : path)
            c = c == L'\\' ? L'/' : c;
        return below.empty() ? m_key.Path() : m_key.Path() + "/" + OString(path.c_str());
    }

    bool CreateKey(const std::wstring& below) const
    {
        UniqueRegKey key;
        return ::RegCreateKeyExW(HKEY_CURRENT_USER, Subkey(below).c_str(), 0, nullptr, 0,
                                 KEY_ALL_ACCESS, nullptr, key.put(), nullptr) == ERROR_SUCCESS;
    }
    bool KeyExists(const std::wstring& below) const { return m_key.Exists(below); }
    void Set(const std::wstring& below, const std::wstring& name, DWORD type,
             const std::vector<BYTE>& bytes) const
    {
        ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, Subkey(below).c_str(), name.c_str(), type,
                                    bytes.data(), static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
    }
    std::optional<StoredValue> Get(const std::wstring& below, const std::wstring& name) const
    {
        UniqueRegKey key;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, Subkey(below).c_str(), 0, KEY_READ, key.put()) !=
            ERROR_SUCCESS)
            return std::nullopt;
        StoredValue value;
        DWORD size = 0;
        if (::RegQueryValueExW(key.get(), name.c_str(), nullptr, &value.type, nullptr, &size) !=
            ERROR_SUCCESS)
            return std::nullopt;
        value.bytes.resize(size);
        if (::RegQueryValueExW(key.get(), name.c_str(), nullptr, &value.type, value.bytes.data(),
                               &size) != ERROR_SUCCESS)
            return std::nullopt;
        value.bytes.resize(size);
        return value;
    }
    // Every value of a key by name, read through the registry API.
    std::vector<std::pair<std::wstring, StoredValue>> AllValues(const std::wstring& below) const
    {
        std::vector<std::pair<std::wstring, StoredValue>> values;
        UniqueRegKey key;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, Subkey(below).c_str(), 0, KEY_READ, key.put()) !=
            ERROR_SUCCESS)
            return values;
        for (DWORD index = 0;; ++index)
        {
            wchar_t name[16384];
            DWORD length = 16384;
            if (::RegEnumValueW(key.get(), index, name, &length, nullptr, nullptr, nullptr,
                                nullptr) != ERROR_SUCCESS)
                break;
            values.emplace_back(std::wstring(name, length),
                                *Get(below, std::wstring(name, length)));
        }
        std::sort(values.begin(), values.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        return values;
    }

    // Registry text of the Source key, its headers moved to the key named target.
    OStringArray ExportMovedTo(const std::wstring& source, const std::wstring& target)
    {
        OStringArray lines;
        EXPECT_TRUE(ORegistry().ExportText(Path(source), lines, 0));
        const std::wstring from = Wide(FullName(source));
        const std::wstring to = Wide(FullName(target));
        for (int i = 0; i < lines.GetCount(); ++i)
        {
            std::wstring line = Wide(lines[i]);
            if (line.rfind(L"[" + from, 0) == 0)
                lines[i] = OString((L"[" + to + line.substr(from.size() + 1)).c_str());
        }
        return lines;
    }

    static uint32_t CrcOfLines(const std::vector<std::wstring>& lines)
    {
        uLong crc = crc32(0, nullptr, 0);
        for (const std::wstring& line : lines)
            crc = crc32(crc, reinterpret_cast<const Bytef*>(line.c_str()),
                        static_cast<uInt>((line.size() + 1) * sizeof(wchar_t)));
        return static_cast<uint32_t>(crc);
    }

    RegistryTestKey m_key{L"RegistryText"};
};

TEST_F(RegistryTextTest, EmptyKeyExportsItsHeaderAndStoresTheCrcOfItsText)
{
    const std::wstring header = L"[" + Wide(FullName()) + L"]";
    OStringArray lines;
    ASSERT_TRUE(ORegistry().ExportText(Path(), lines, 0));
    EXPECT_THAT(Wide(lines), ElementsAre(header, L""));
    EXPECT_FALSE(Get(L"", L"(CRC32)"));

    // Appended to the lines already there; the CRC covers only this call's lines.
    ASSERT_TRUE(ORegistry().ExportText(Path(), lines,
                                       RegTextExport::DeletionHeader | RegTextExport::StoreCrc));
    const std::vector<std::wstring> all = Wide(lines);
    const std::vector<std::wstring> added(all.begin() + 2, all.end());
    EXPECT_THAT(added, ElementsAre(L"[-" + Wide(FullName()) + L"]", L"", header, L""));
    const auto crc = Get(L"", L"(CRC32)");
    ASSERT_TRUE(crc);
    EXPECT_EQ(crc->type, static_cast<DWORD>(REG_DWORD));
    const uint32_t expected = CrcOfLines(added);
    EXPECT_EQ(crc->bytes, Units({reinterpret_cast<const wchar_t*>(&expected), 2}));

    // The stored CRC is not part of the next export's text.
    OStringArray again;
    ASSERT_TRUE(ORegistry().ExportText(Path(), again,
                                       RegTextExport::DeletionHeader | RegTextExport::StoreCrc));
    EXPECT_EQ(Wide(again), added);
    EXPECT_EQ(Get(L"", L"(CRC32)"), crc);
}

TEST_F(RegistryTextTest, ExportOfAMissingKeyWithCrcCreatesItHoldingOnlyTheCrc)
{
    OStringArray lines;
    ASSERT_TRUE(ORegistry().ExportText(Path(L"Missing"), lines, RegTextExport::StoreCrc));
    EXPECT_THAT(Wide(lines), ElementsAre(L"[" + Wide(FullName(L"Missing")) + L"]", L""));
    const auto values = AllValues(L"Missing");
    ASSERT_EQ(values.size(), 1U);
    EXPECT_EQ(values[0].first, L"(CRC32)");

    OStringArray unparsed;
    EXPECT_FALSE(ORegistry().ExportText(OString("Foo"), unparsed, 0));
    EXPECT_EQ(unparsed.GetCount(), 0);
}

TEST_F(RegistryTextTest, ExportListsValuesInOrderThenSubkeysDepthFirst)
{
    Set(L"", L"a", REG_DWORD, {1, 0, 0, 0});
    Set(L"", L"B", REG_SZ, Text(L"b"));
    Set(L"", L"(CRC32)", REG_DWORD, {9, 9, 9, 9});
    Set(L"Sub/One", L"x\\y", REG_BINARY, {0xab});
    Set(L"Sub/One\\Deeper", L"", REG_SZ, Text(L"default"));
    Set(L"Two", L"(CRC32)", REG_DWORD, {9, 9, 9, 9});

    OStringArray lines;
    ORegistry registry;
    ASSERT_TRUE(registry.ExportText(Path(), lines, 0));
    EXPECT_THAT(Wide(lines),
                ElementsAre(L"[" + Wide(FullName()) + L"]", L"\"B\"=\"b\"", L"\"a\"=dword:00000001",
                            L"", L"[" + Wide(FullName(L"Sub/One")) + L"]", L"\"x\\\\y\"=hex:ab",
                            L"", L"[" + Wide(FullName(L"Sub/One\\Deeper")) + L"]",
                            L"\"\"=\"default\"", L"", L"[" + Wide(FullName(L"Two")) + L"]", L""));
    // The base path is left at the last key written.
    EXPECT_EQ(Wide(registry.GetBasePath()), Wide(Path(L"Two")));
}

TEST_F(RegistryTextTest, ImportRestoresEveryExportedValueByteForByte)
{
    std::wstring longText(70000, L'x');
    std::wstring longList;
    for (int i = 0; i < 900; ++i)
        longList += L"entry" + std::to_wstring(i) + L'\0';
    longList += L'\0';
    Set(L"Source", L"", REG_SZ, Text(L"default value"));
    Set(L"Source", L"text", REG_SZ, Text(L"say \"hi\" C:\\"));
    Set(L"Source", L"line break", REG_SZ, Text(L"one\r\ntwo"));
    Set(L"Source", L"long text", REG_SZ, Text(longText));
    Set(L"Source", L"a\"=b", REG_DWORD, {1, 2, 3, 4});
    Set(L"Source", L"back\\slash", REG_BINARY, {0, 1, 2});
    Set(L"Source", L"empty binary", REG_BINARY, {});
    Set(L"Source", L"long list", REG_MULTI_SZ, Units(longList));
    Set(L"Source", L"multi", REG_MULTI_SZ, Units({L"a\0b\0\0", 5}));
    for (const DWORD type :
         {REG_NONE, REG_EXPAND_SZ, REG_DWORD_BIG_ENDIAN, REG_LINK, REG_RESOURCE_LIST,
          REG_FULL_RESOURCE_DESCRIPTOR, REG_RESOURCE_REQUIREMENTS_LIST, REG_QWORD})
        Set(L"Source", L"type " + std::to_wstring(type), type, {1, 2, 3, 4, 5, 6, 7, 8});
    Set(L"Source", L"empty none", REG_NONE, {});
    Set(L"Source", std::wstring(100, L'n'), REG_BINARY, {7, 8});
    Set(L"Source\\Sub", L"below", REG_DWORD, {5, 0, 0, 0});
    // A sibling whose name ends in a bracket; emptying keys must not reach Sub through it.
    Set(L"Source\\Sub]", L"bracket", REG_DWORD, {6, 0, 0, 0});

    const OStringArray lines = ExportMovedTo(L"Source", L"Copy");
    ORegistry registry;
    registry.SetBasePath(OString("1:Unchanged"));
    ASSERT_TRUE(registry.ImportText(nullptr, lines, RegTextImport::EmptyKeys,
                                    Lines({Wide(Path(L"Copy"))})));
    EXPECT_EQ(Wide(registry.GetBasePath()), L"1:Unchanged");

    EXPECT_THAT(AllValues(L"Copy"), ElementsAreArray(AllValues(L"Source")));
    EXPECT_THAT(AllValues(L"Copy\\Sub"), ElementsAreArray(AllValues(L"Source\\Sub")));
    EXPECT_THAT(AllValues(L"Copy\\Sub]"), ElementsAreArray(AllValues(L"Source\\Sub]")));
}

TEST_F(RegistryTextTest, HeadersOutsideTheRootsWriteNothingWhateverTheirForm)
{
    ASSERT_TRUE(CreateKey(L"Allowed"));
    const std::wstring base = Wide(FullName());
    const std::wstring path = Wide(Path());
    const std::wstring escaping[] = {
        base + L"\\AllowedX",
        base + L"\\Other",
        L"hkey_current_user\\" + m_key.Subkey() + L"\\Other",
        base + L"\\Allowed/../Other",
        base + L"\\Allowed%5C..%5COther",
        base + L"\\Allowed%2F..%2FOther",
        path + L"/Other",
        L"CURRENT_USER:" + path.substr(2) + L"/Other",
        L"Other",
        L"",
    };
    for (const std::wstring& header : escaping)
    {
        // The allowed section first: all or nothing.
        const OStringArray lines =
            Lines({L"[" + base + L"\\Allowed]", L"\"mark\"=dword:00000001", L"",
                   L"[" + header + L"]", L"\"mark\"=dword:00000001", L""});
        EXPECT_FALSE(ORegistry().ImportText(nullptr, lines, 0, Lines({path + L"/Allowed"})))
            << header;
        EXPECT_TRUE(AllValues(L"Allowed").empty()) << header;
        EXPECT_TRUE(AllValues(L"").empty()) << header;
    }
    // A deletion header is checked like any other, also right before a key header.
    Set(L"Other", L"kept", REG_DWORD, {1, 0, 0, 0});
    EXPECT_FALSE(ORegistry().ImportText(
        nullptr, Lines({L"[-" + base + L"\\Other]", L"[" + base + L"\\Allowed]", L""}), 0,
        Lines({path + L"/Allowed"})));
    EXPECT_TRUE(Get(L"Other", L"kept"));
}

TEST_F(RegistryTextTest, AcceptedHeaderWritesTheKeyThatWasChecked)
{
    const std::wstring path = Wide(Path());
    struct Case
    {
        std::wstring header;
        std::wstring key; // where the value must land, below the test's key
    };
    const Case cases[] = {
        {Wide(FullName(L"Allowed\\Plain")), L"Allowed\\Plain"},
        {L"hkey_current_user\\" + m_key.Subkey() + L"\\Allowed\\Lower", L"Allowed\\Lower"},
        {Wide(FullName(L"Allowed\\a%5Cb")), L"Allowed\\a%5Cb"},
        {Wide(FullName(L"Allowed\\a/b")), L"Allowed\\a/b"},
        {path + L"/Allowed/Rooted", L"Allowed\\Rooted"},
        {L"CURRENT_USER:" + path.substr(2) + L"/Allowed/Alias", L"Allowed\\Alias"},
    };
    for (const Case& c : cases)
    {
        const OStringArray lines = Lines({L"[" + c.header + L"]", L"\"mark\"=dword:00000001", L""});
        EXPECT_TRUE(ORegistry().ImportText(nullptr, lines, 0, Lines({path + L"/Allowed"})))
            << c.header;
        EXPECT_TRUE(Get(c.key, L"mark")) << c.header;
    }
    // Each landed in its own key and nowhere else.
    EXPECT_TRUE(AllValues(L"").empty());
    EXPECT_TRUE(AllValues(L"Allowed").empty());
}

TEST_F(RegistryTextTest, EmptyingAndDeletionHeadersReplaceKeys)
{
    Set(L"Key", L"old", REG_DWORD, {1, 0, 0, 0});
    Set(L"Key\\Kept", L"old", REG_DWORD, {1, 0, 0, 0});
    Set(L"Key\\Dropped", L"old", REG_DWORD, {1, 0, 0, 0});
    Set(L"Gone\\Below", L"old", REG_DWORD, {1, 0, 0, 0});
    const std::wstring key = Wide(FullName(L"Key"));
    const OStringArray lines = Lines({L"[-" + Wide(FullName(L"Gone")) + L"]", L"",
                                      L"[" + key + L"]", L"\"new\"=dword:00000002", L"",
                                      L"[" + key + L"\\Kept]", L"\"new\"=dword:00000003", L""});
    ASSERT_TRUE(
        ORegistry().ImportText(nullptr, lines, RegTextImport::EmptyKeys, Lines({Wide(Path())})));
    EXPECT_FALSE(KeyExists(L"Gone"));
    EXPECT_FALSE(Get(L"Key", L"old"));
    EXPECT_TRUE(Get(L"Key", L"new"));
    EXPECT_FALSE(KeyExists(L"Key\\Dropped"));
    EXPECT_FALSE(Get(L"Key\\Kept", L"old"));
    EXPECT_TRUE(Get(L"Key\\Kept", L"new"));
}

TEST_F(RegistryTextTest, PathsAreCheckedAgainstRootsByTheirFullKeyNames)
{
    const std::wstring path = Wide(Path());
    const OStringArray roots = Lines({path + L"/Data", path + L"/Local"});
    ORegistry registry;
    EXPECT_TRUE(registry.ArePathsUnderRoots(nullptr, Lines({}), roots));
    EXPECT_TRUE(registry.ArePathsUnderRoots(
        nullptr, Lines({path + L"/Data/Settings", path + L"/LOCAL", path + L"/Local/ZARP"}),
        roots));
    EXPECT_FALSE(registry.ArePathsUnderRoots(
        nullptr, Lines({path + L"/Data/Settings", path + L"/DataX"}), roots));
    EXPECT_FALSE(registry.ArePathsUnderRoots(nullptr, Lines({L"Foo"}), roots));
}

// Wine's own registry editor reads our text to the same values: the text is registry-file syntax.
// Wine reads the N of hex(N) as hexadecimal, so the types agree below 10.
TEST_F(RegistryTextTest, RegistryEditorImportsExportedText)
{
    constexpr DWORD kTypesReadAlike = 10;
    for (DWORD type = REG_NONE; type < kTypesReadAlike; ++type)
    {
        std::vector<BYTE> bytes = {1, 2, 3, 4};
        if (type == REG_SZ)
            bytes = Text(L"text \"quoted\" C:\\");
        // The 32-bit editor ends an expandable text with a zero unit when it lacks one.
        if (type == REG_EXPAND_SZ)
            bytes = Text(L"%TEMP%\\x");
        if (type == REG_MULTI_SZ)
            bytes = Units({L"one\0two\0\0", 9});
        Set(L"Source", L"type " + std::to_wstring(type), type, bytes);
    }
    Set(L"Source", L"wrapped", REG_BINARY, std::vector<BYTE>(100, 0x5a));
    // Values that the plain forms of the text could not carry whole.
    Set(L"Source", L"line break", REG_SZ, Text(L"one\r\ntwo"));
    Set(L"Source", L"empty binary", REG_BINARY, {});
    Set(L"Source", L"a\"=b", REG_SZ, Text(L"quote and equals in the name"));

    std::wstring file = L"\xFEFFWindows Registry Editor Version 5.00\r\n\r\n";
    const OStringArray lines = ExportMovedTo(L"Source", L"Copy");
    for (int i = 0; i < lines.GetCount(); ++i)
        file += Wide(lines[i]) + L"\r\n";

    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring regFile = std::wstring(temp) + L"TarnvikRegistryText" +
                                 std::to_wstring(::GetCurrentProcessId()) + L".reg";
    {
        const UniqueFileHandle handle(
            ::CreateFileW(regFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        ASSERT_TRUE(handle);
        DWORD written = 0;
        ASSERT_TRUE(::WriteFile(handle.get(), file.data(),
                                static_cast<DWORD>(file.size() * sizeof(wchar_t)), &written,
                                nullptr));
    }

    wchar_t windows[MAX_PATH];
    ::GetWindowsDirectoryW(windows, MAX_PATH);
    std::wstring command =
        L"\"" + std::wstring(windows) + L"\\regedit.exe\" /s \"" + regFile + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 nullptr, &startup, &process));
    const UniqueKernelHandle processHandle(process.hProcess);
    const UniqueKernelHandle threadHandle(process.hThread);
    EXPECT_EQ(::WaitForSingleObject(process.hProcess, INFINITE), WAIT_OBJECT_0);
    ::DeleteFileW(regFile.c_str());

    EXPECT_THAT(AllValues(L"Copy"), ElementsAreArray(AllValues(L"Source")));
}

} // namespace
