// The two extra exports of the test build Tarnvik_V3_VuzOvu_FailingAllocations.dll: the product's
// code and exports with allocation functions that count the allocations of one thread and fail
// a chosen one. The product DLL has neither the exports nor the counting.
#pragma once

#include <windows.h>

#include <cstdint>

// Starts a window on the calling thread: from now on its allocations through new, new[] and
// the module's C heap are counted, and the failAt-th of them fails (0: none fails). Other
// threads allocate as usual.
using FailingAllocationsArmExport = void(WINAPI*)(uint32_t failAt);
// Ends the window and returns how many allocations it counted.
using FailingAllocationsDisarmExport = uint32_t(WINAPI*)();

inline constexpr wchar_t kFailingAllocationsModule[] = L"Tarnvik_V3_VuzOvu_FailingAllocations.dll";
