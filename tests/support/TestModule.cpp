#include "support/TestModule.h"

namespace testsupport
{

std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

LoadedModule::LoadedModule(const wchar_t* fileName)
    : m_path(ProgramFolder() + fileName)
    , m_module(::LoadLibraryW(m_path.c_str()))
{
}

} // namespace testsupport
