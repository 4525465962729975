// Loads the real DLL from the folder of the test program, as the host does.
#pragma once

#include "core/base/UniqueHandle.h"
#include "core/strings/OString.h"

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

    HMODULE Get() const { return m_module.get(); }
    const std::wstring& Path() const { return m_path; }

    template <typename Function>
    Function Export(const char* name) const
    {
        return reinterpret_cast<Function>(
            reinterpret_cast<void*>(::GetProcAddress(m_module.get(), name)));
    }

private:
    std::wstring m_path;
    UniqueModule m_module;
};

inline constexpr wchar_t kModuleFileName[] = L"Tarnvik_V3_VuzOvu.dll";

} // namespace testsupport
