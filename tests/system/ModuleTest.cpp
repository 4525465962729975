// The DLL as the host sees it: it loads, answers its first export, carries its version and
// shows the outside world nothing but the two interfaces.
#include "support/TestModule.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

using ::testing::Contains;
using testsupport::LoadedModule;

namespace
{

const IMAGE_NT_HEADERS* NtHeaders(HMODULE module)
{
    // A module handle is the address at which the loader mapped the image, so the DOS header lies
    // at its very start and e_lfanew is counted from there.
    const auto* base = reinterpret_cast<const BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    return reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
}

// In a mapped image a relative virtual address is simply an offset from the base. The same sum
// would be wrong for a DLL read from disk as raw bytes, where sections sit at file offsets.
template <typename T>
const T* AtRva(HMODULE module, DWORD rva)
{
    return reinterpret_cast<const T*>(reinterpret_cast<const BYTE*>(module) + rva);
}

// Walks the export name table, so a function exported by ordinal alone does not appear in the
// result.
std::vector<std::string> ExportedNames(HMODULE module)
{
    const auto& entry =
        NtHeaders(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::vector<std::string> names;
    if (entry.Size == 0)
        return names;
    const auto* directory = AtRva<IMAGE_EXPORT_DIRECTORY>(module, entry.VirtualAddress);
    const auto* nameRvas = AtRva<DWORD>(module, directory->AddressOfNames);
    for (DWORD i = 0; i < directory->NumberOfNames; ++i)
        names.emplace_back(AtRva<char>(module, nameRvas[i]));
    return names;
}

std::vector<std::string> ImportedLibraries(HMODULE module)
{
    const auto& entry =
        NtHeaders(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::vector<std::string> names;
    if (entry.Size == 0)
        return names;
    // The descriptor array carries no count; an entry whose Name is zero ends it.
    for (const auto* d = AtRva<IMAGE_IMPORT_DESCRIPTOR>(module, entry.VirtualAddress); d->Name != 0;
         ++d)
    {
        std::string name = AtRva<char>(module, d->Name);
        // Import tables keep whatever case the linker wrote, so "KERNEL32.dll" becomes
        // "kernel32.dll" to match a case-sensitive lookup. The unsigned char parameter keeps
        // tolower defined for bytes above 127.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        names.push_back(name);
    }
    return names;
}

// Every failure gives an empty string, so a caller has one case to check.
std::wstring VersionString(const std::wstring& path, const wchar_t* name)
{
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0)
        return L"";
    std::vector<BYTE> block(size);
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, block.data()))
        return L"";
    void* value = nullptr;
    UINT length = 0;
    // Only the string table under this exact language and code page key is searched; a version
    // resource filed under another key yields an empty string.
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!::VerQueryValueW(block.data(), query.c_str(), &value, &length) || length == 0)
        return L"";
    // The value points into block, so it must be copied into the returned string before block is
    // destroyed.
    return static_cast<const wchar_t*>(value);
}

} // namespace

TEST(Module, LoadsAndAnswersItsFirstExport)
{
    LoadedModule dll(testsupport::kModuleFileName);
    ASSERT_NE(dll.Get(), nullptr) << "LoadLibrary failed with " << ::GetLastError();

    using Initialize = BOOL(WINAPI*)();
    const auto initialize = dll.Export<Initialize>("PMIE_TarnvikPrintMonitorInitialize");
    ASSERT_NE(initialize, nullptr);
    EXPECT_EQ(initialize(), TRUE);
}

TEST(Module, CarriesItsProductVersion)
{
    LoadedModule dll(testsupport::kModuleFileName);
    ASSERT_NE(dll.Get(), nullptr);
    const std::wstring version = VersionString(dll.Path(), L"ProductVersion");
    // all_of is true for an empty range, so without this check a missing version would pass the
    // next one. "1.2.3" passes both, "1.2-rc" fails on the dash.
    EXPECT_FALSE(version.empty());
    EXPECT_TRUE(std::all_of(version.begin(), version.end(),
                            [](wchar_t c) { return c == L'.' || (c >= L'0' && c <= L'9'); }));
}

TEST(Module, ExportsOnlyTheInterfaceNamesUndecorated)
{
    LoadedModule dll(testsupport::kModuleFileName);
    ASSERT_NE(dll.Get(), nullptr);
    const auto names = ExportedNames(dll.Get());
    for (const char* name :
         {"PMIE_TarnvikPrintMonitorInitialize", "PMIE_OpenPortEx", "PMIE_StartDocPort",
          "PMIE_WritePort", "PMIE_ReadPort", "PMIE_EndDocPort", "PMIE_GetPrinterDataFromPort",
          "PMIE_ClosePort", "PMIE_Shutdown", "WSIE_GetInterfaceVersionsSupported",
          "WSIE_WebServerInitialize", "WSIE_HandleServerRequest", "WSIE_GetResponseLength",
          "WSIE_GetResponse", "WSIE_ReleaseResponse", "WSIE_SetZARPServerRestartRoutine"})
        EXPECT_THAT(names, Contains(name));
    // The loop above proves that the 16 listed names are present; the equal count proves there is
    // no further one. A new export needs both changed.
    EXPECT_EQ(names.size(), 16u);
    for (const auto& name : names)
    {
        EXPECT_TRUE(name.starts_with("PMIE_") || name.starts_with("WSIE_")) << name;
        // A stdcall name keeps its "@N" unless the .def file strips it.
        EXPECT_EQ(name.find('@'), std::string::npos) << name;
    }
}

TEST(Module, ImportsOnlyWindowsOwnLibraries)
{
    LoadedModule dll(testsupport::kModuleFileName);
    ASSERT_NE(dll.Get(), nullptr);
    // Entries must be lower case, as ImportedLibraries returns them. A separate compiler runtime
    // such as vcruntime140.dll would fail here.
    const std::set<std::string> windows = {
        "kernel32.dll", "advapi32.dll", "user32.dll",   "ws2_32.dll",   "version.dll",
        "dbghelp.dll",  "shell32.dll",  "shlwapi.dll",  "iphlpapi.dll", "msvcrt.dll",
        "winspool.drv", "ole32.dll",    "oleaut32.dll", "ntdll.dll"};
    for (const auto& name : ImportedLibraries(dll.Get()))
        EXPECT_TRUE(windows.count(name)) << name << " is not one of Windows' own libraries";
}
