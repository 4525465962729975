#include "interface/VuzOvuInterface.h"

extern "C"
{

    // The host calls this once after loading the module; there is nothing to prepare.
    BOOL WINAPI PMIE_TarnvikPrintMonitorInitialize()
    {
        return TRUE;
    }

    void WINAPI PMIE_Shutdown(HANDLE /*monitor*/) {}

} // extern "C"
