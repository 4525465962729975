/*
 * Loads the DLL by full path from the program's own folder and fills the table of exports. The
 * module counts as loaded only when every export was found and its initialize call succeeded.
 */
#include "ModuleExports.h"

namespace bench
{
namespace
{

template <typename Function>
void Find(HMODULE module, const char* name, Function& function)
{
    // The pointer type comes from the field being filled; a missing export leaves it null.
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

} // namespace

std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring program(path, length);
    // The + 1 keeps the separator: "C:\b\x.exe" gives "C:\b\".
    return program.substr(0, program.find_last_of(L"\\/") + 1);
}

LoadedModule::LoadedModule()
    : m_module(::LoadLibraryW((ProgramFolder() + L"Tarnvik_V3_VuzOvu.dll").c_str()))
{
    if (!m_module)
        return;
    const HMODULE module = m_module.get();
    ModuleExports& e = m_exports;
    Find(module, "PMIE_TarnvikPrintMonitorInitialize", e.initialize);
    Find(module, "PMIE_OpenPortEx", e.openPort);
    Find(module, "PMIE_StartDocPort", e.startDocPort);
    Find(module, "PMIE_WritePort", e.writePort);
    Find(module, "PMIE_EndDocPort", e.endDocPort);
    Find(module, "PMIE_ClosePort", e.closePort);
    e.web = sim::WebExports::Of(module);
    // Initialize comes last, so it isn't called on an incomplete module.
    m_complete = e.initialize && e.openPort && e.startDocPort && e.writePort && e.endDocPort &&
                 e.closePort && e.web.AllFound() && e.initialize();
}

} // namespace bench
