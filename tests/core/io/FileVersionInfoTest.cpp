/*
 * Checks that FileVersionInfo loads a file's version resource and looks up its strings by name.
 * VersionResource assembles the resource bytes in memory, MakeFileWithVersion writes them into a
 * copy of the module inside a TempFolder, and the tests then construct, Load and query, in that
 * order. LoadFailureCode covers the other way out, where Load throws and the exception carries the
 * system's error code. One test skips Load and expects an empty answer.
 */
#include "core/io/FileVersionInfo.h"

#include "core/diag/OException.h"

#include "TempFolder.h"
#include "support/TestModule.h"

#include <gmock/gmock.h>

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace
{

using testing::AnyOf;
using testsupport::TempFolder;

// Builds a version resource by hand, so that a test can choose its string tables.
class VersionResource
{
public:
    using Entries = std::vector<std::pair<std::wstring, std::wstring>>;

    // Adds one string table named by its translation. A text value's length is counted in
    // characters with the terminator, not in bytes: "040904B0" counts as 9 while its bytes take up
    // 18. Tables accumulate in the order of the calls.
    void AddTable(const std::wstring& translation, const Entries& entries)
    {
        std::string strings;
        for (const auto& [name, text] : entries)
            strings += Node(name, Wide(text), static_cast<WORD>(text.size() + 1), 1, "");
        m_tables += Node(translation, "", 0, 1, strings);
    }

    std::string Block() const
    {
        VS_FIXEDFILEINFO fixed{};
        fixed.dwSignature = 0xFEEF04BD;
        fixed.dwStrucVersion = 0x00010000;
        const std::string fixedBytes(reinterpret_cast<const char*>(&fixed), sizeof fixed);
        // The fixed part is binary, type 0, so here the value length is in bytes.
        return Node(L"VS_VERSION_INFO", fixedBytes, sizeof fixed, 0,
                    Node(L"StringFileInfo", "", 0, 1, m_tables));
    }

private:
    static std::string Wide(const std::wstring& text)
    {
        // The byte count takes in the terminating null character, which both keys and text values
        // need.
        return std::string(reinterpret_cast<const char*>(text.c_str()),
                           (text.size() + 1) * sizeof(wchar_t));
    }

    // Rounds the size up to a multiple of four with zero bytes: 13 becomes 16, and 16 stays 16.
    static void Align(std::string& bytes) { bytes.resize((bytes.size() + 3) & ~size_t{3}, '\0'); }

    // A node: its length, the length of its value, its type, its key, its value, its children,
    // each part starting on a 32-bit boundary.
    static std::string Node(const std::wstring& key, const std::string& value, WORD valueLength,
                            WORD type, const std::string& children)
    {
        // Reserves room for the three header words. They are filled in last, because the node's
        // length is known only after its children are appended.
        std::string node(6, '\0');
        node += Wide(key);
        Align(node);
        node += value;
        if (!children.empty())
        {
            Align(node);
            node += children;
        }
        // The length is taken before the closing padding, so a node does not count the gap to its
        // next sibling, while its parent does. A "ProductVersion" entry holding "040904B0" has 6
        // header bytes, 30 for the key and 18 for the value: its length is 54, and it takes up 56
        // bytes. The total must fit a WORD.
        const WORD header[3] = {static_cast<WORD>(node.size()), valueLength, type};
        node.replace(0, sizeof header, reinterpret_cast<const char*>(header), sizeof header);
        Align(node);
        return node;
    }

    std::string m_tables;
};

// A copy of the module's file whose resources are replaced by the given version block, or
// removed when the block is empty.
std::wstring MakeFileWithVersion(const TempFolder& folder, const wchar_t* name,
                                 const std::string& block)
{
    const std::wstring source = testsupport::ProgramFolder() + testsupport::kModuleFileName;
    std::wstring path = folder.Path(name);
    EXPECT_TRUE(::CopyFileW(source.c_str(), path.c_str(), FALSE));
    // TRUE discards the resources the copy came with, so with an empty block the file ends up with
    // none at all.
    const HANDLE update = ::BeginUpdateResourceW(path.c_str(), TRUE);
    EXPECT_NE(update, nullptr);
    if (!block.empty())
    {
        EXPECT_TRUE(::UpdateResourceW(update, RT_VERSION, MAKEINTRESOURCEW(VS_VERSION_INFO),
                                      MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                                      const_cast<char*>(block.data()),
                                      static_cast<DWORD>(block.size())));
    }
    // FALSE commits the update; the file on disk changes only here, so it must run before the path
    // is handed to a reader.
    EXPECT_TRUE(::EndUpdateResourceW(update, FALSE));
    return path;
}

// Returns the code of the exception that Load must throw. If nothing is thrown, the failure is
// recorded and 0 returned, which matches none of the codes the callers expect.
int LoadFailureCode(const std::wstring& path)
{
    FileVersionInfo info(path.c_str());
    try
    {
        info.Load();
    }
    catch (const OException& e)
    {
        EXPECT_STREQ(e.GetText(), "Internal STOP() issued.");
        EXPECT_EQ(e.GetPointers(), nullptr);
        return e.GetCode();
    }
    ADD_FAILURE() << "Load did not throw";
    return 0;
}

} // namespace

TEST(FileVersionInfo, ReadsTheModulesOwnFileByItsBareName)
{
    FileVersionInfo info(testsupport::kModuleFileName);
    info.Load();
    EXPECT_STREQ(info.GetString("InternalName").GetWideText(), L"Tarnvik_V3_VuzOvu");
    EXPECT_FALSE(info.GetString("ProductVersion").IsEmpty()) << "what the port context reads";
    EXPECT_TRUE(info.GetString("No Such Entry").IsEmpty());
}

// The rows fix the search order: neutral 0000, system default 0800, user default 0400, then
// English 0409. The last four digits are the code page and must be 04B0, so 040904E4 is not found
// although its language is English.
TEST(FileVersionInfo, AnswersFromTheFirstTranslationThatHasTheEntry)
{
    struct Case
    {
        const char* what;
        std::vector<std::wstring> translations; // each table's "ProductVersion" is its name
        const wchar_t* expected;
    };
    const Case cases[] = {
        {"English only", {L"040904B0"}, L"040904B0"},
        {"another language only", {L"040704B0"}, L""},
        {"another code page only", {L"040904E4"}, L""},
        {"neutral before English", {L"040904B0", L"000004B0"}, L"000004B0"},
        {"system default before user default", {L"040004B0", L"080004B0"}, L"080004B0"},
        {"user default before English", {L"040904B0", L"040004B0"}, L"040004B0"},
    };
    TempFolder folder;
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        VersionResource resource;
        // Each table stores its own name as the value, so the answer tells which table it came
        // from.
        for (const std::wstring& translation : c.translations)
            resource.AddTable(translation, {{L"ProductVersion", translation}});
        const std::wstring name = L"v" + std::to_wstring(index++) + L".dll";
        FileVersionInfo info(MakeFileWithVersion(folder, name.c_str(), resource.Block()).c_str());
        info.Load();
        EXPECT_STREQ(info.GetString("ProductVersion").GetWideText(), c.expected);
    }
}

TEST(FileVersionInfo, LoadThrowsTheSystemsCodeWhenTheResourceCannotBeRead)
{
    TempFolder folder;
    EXPECT_EQ(LoadFailureCode(folder.Path(L"absent.dll")), ERROR_FILE_NOT_FOUND);
    // A file without any resources gives 1812, one without a version resource 1813.
    EXPECT_THAT(LoadFailureCode(MakeFileWithVersion(folder, L"bare.dll", "")),
                AnyOf(ERROR_RESOURCE_DATA_NOT_FOUND, ERROR_RESOURCE_TYPE_NOT_FOUND));
}

TEST(FileVersionInfo, AnswersNothingBeforeALoad)
{
    const FileVersionInfo info(testsupport::kModuleFileName);
    EXPECT_TRUE(info.GetString("InternalName").IsEmpty());
}
