// The DLL as the host finds it: loaded from beside the bench, its port and web calls looked up
// by name. The bench reaches the module through these alone.
#pragma once

#include "SimWebServer.h"
#include "core/base/UniqueHandle.h"
#include "interface/VuzOvuInterface.h"

#include <windows.h>

#include <string>

namespace bench
{

struct ModuleExports
{
    decltype(&PMIE_TarnvikPrintMonitorInitialize) initialize = nullptr;
    decltype(&PMIE_OpenPortEx) openPort = nullptr;
    decltype(&PMIE_StartDocPort) startDocPort = nullptr;
    decltype(&PMIE_WritePort) writePort = nullptr;
    decltype(&PMIE_EndDocPort) endDocPort = nullptr;
    decltype(&PMIE_ClosePort) closePort = nullptr;
    sim::WebExports web; // as the host's web server finds them
};

class LoadedModule
{
public:
    LoadedModule();

    explicit operator bool() const noexcept { return m_complete; }
    const ModuleExports& Exports() const noexcept { return m_exports; }

private:
    UniqueModule m_module;
    ModuleExports m_exports;
    bool m_complete = false;
};

// The folder of the running program, with a trailing backslash.
std::wstring ProgramFolder();

} // namespace bench
