#include "portmon/ModuleEventLog.h"

#include "core/log/OEventLog.h"

std::shared_ptr<OEventLog> GetModuleEventLog()
{
    // A function-local static is made once even when threads race for it.
    static const std::shared_ptr<OEventLog> log = MakeOEventLog(OString(L"Tarnvik_V3_Vuzovu"));
    return log;
}
