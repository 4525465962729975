// Everything that crosses the DLL's boundary: the exports that the host print monitor and the
// host web server call. Pointers are pointers; structure sizes are pinned where they are declared.
#pragma once

#include <windows.h>

extern "C"
{

    // Port calls of the host print monitor.
    BOOL WINAPI PMIE_TarnvikPrintMonitorInitialize();
    void WINAPI PMIE_Shutdown(HANDLE monitor);

} // extern "C"
