// The stand-in for the host print monitor: it loads the real DLL as the spooler's host does
// and drives it through its exports.
#include "core/base/UniqueHandle.h"
#include "interface/VuzOvuInterface.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

std::wstring ModulePathBesideUs()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1) + L"Tarnvik_V3_VuzOvu.dll";
}

std::string ProductVersion(const std::wstring& path)
{
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<BYTE> block(size);
    void* value = nullptr;
    UINT length = 0;
    if (size == 0 || !::GetFileVersionInfoW(path.c_str(), 0, size, block.data()) ||
        !::VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\ProductVersion", &value,
                          &length))
        return "(none)";
    const std::wstring wide(static_cast<const wchar_t*>(value));
    return std::string(wide.begin(), wide.end());
}

} // namespace

int main()
{
    const std::wstring path = ModulePathBesideUs();
    const UniqueModule module(::LoadLibraryW(path.c_str()));
    if (!module)
    {
        std::printf("host: LoadLibrary failed with error %lu\n", ::GetLastError());
        return 1;
    }
    std::printf("host: loaded Tarnvik_V3_VuzOvu.dll, product version %s\n",
                ProductVersion(path).c_str());

    using Initialize = decltype(&PMIE_TarnvikPrintMonitorInitialize);
    const auto initialize = reinterpret_cast<Initialize>(reinterpret_cast<void*>(
        ::GetProcAddress(module.get(), "PMIE_TarnvikPrintMonitorInitialize")));
    const BOOL ready = initialize && initialize();
    std::printf("host: PMIE_TarnvikPrintMonitorInitialize -> %d\n", ready);
    return ready ? 0 : 1;
}
