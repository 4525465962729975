// Loads the real DLL from the folder of the test program, as the host does.
#pragma once

#include <windows.h>

#include <string>

namespace testsupport
{

// The folder of the running program, with a trailing backslash.
std::wstring ProgramFolder();

class LoadedModule
{
public:
    explicit LoadedModule(const wchar_t* fileName);
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    HMODULE Get() const { return m_module; }
    const std::wstring& Path() const { return m_path; }

    template <typename Function>
    Function Export(const char* name) const
    {
        return reinterpret_cast<Function>(
            reinterpret_cast<void*>(::GetProcAddress(m_module, name)));
    }

private:
    std::wstring m_path;
    HMODULE m_module;
};

inline constexpr wchar_t kModuleFileName[] = L"Tarnvik_V3_VuzOvu.dll";

} // namespace testsupport
