// The module's entry: the port list and the status-text cache live from attach to detach, and
// each thread's printer information and last web request signature go with the thread.
#include "core/spooler/PrinterInfo.h"
#include "portmon/LocaleText.h"
#include "portmon/PortContext.h"
#include "zarp/web/ZARP_RequestSignature.h"

#include <windows.h>

namespace
{

void DetachProcess(bool processExit)
{
    // At process exit the other threads have been ended wherever they were: their ports, locks
    // and modules are left as they are, since destroying them could wait for a lock that an ended
    // thread still holds. A FreeLibrary with ports still open cannot get here while a port's
    // status thread or a connection's close thread runs, since each holds a reference to the
    // module.
    if (processExit)
        return;
    PortContext::DestroyAll();
    LocaleInterfaceStorage::Destroy();
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD reason, void* reserved)
{
    switch (reason)
    {
    case DLL_PROCESS_ATTACH:
        LocaleInterfaceStorage::Create();
        break;
    case DLL_THREAD_DETACH:
        ReleaseThreadPrinterInfoCache();
        ThreadRequestSignature::Release();
        break;
    case DLL_PROCESS_DETACH:
        DetachProcess(reserved != nullptr);
        break;
    default:
        break;
    }
    return TRUE;
}
