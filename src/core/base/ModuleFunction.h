// An export of a loaded module as the function type it has. GetProcAddress gives every export
// one type, which the compiler rightly refuses to cast straight into another function type.
#pragma once

#include <windows.h>

template <typename Function>
Function GetModuleFunction(HMODULE module, const char* name) noexcept
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}
