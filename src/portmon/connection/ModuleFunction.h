// Functions that older systems lack are looked up at run time, so that the module still loads
// there.
#pragma once

#include <windows.h>

// Null when the module does not export the name. The cast goes through void*, as a FARPROC
// has a type of its own.
template <typename Function>
Function LookUpModuleFunction(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}
