// What a test can see of the whole process under Wine: its handles, threads and the bytes in
// use in its heaps, and the kind and name of a handle for the report of one left open.
#pragma once

#include "core/base/UniqueHandle.h"

#include <windows.h>

// After windows.h, whose types they use.
#include <tlhelp32.h>
#include <winternl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport
{

// Wine counts no private bytes (GetProcessMemoryInfo gives 0), so memory is what the heaps hold.
struct ProcessCounts
{
    std::vector<uintptr_t> handles;
    size_t threads = 0;
    size_t heapBytes = 0; // in use in all heaps of the process
};

// Handle values are small multiples of 4, counted through as numbers.
inline HANDLE HandleOf(uintptr_t value)
{
    return reinterpret_cast<HANDLE>(value); // NOLINT(performance-no-int-to-ptr)
}

// Wine's GetProcessHandleCount answers 0, so the handles are counted one by one: a handle value
// is a multiple of 4, and the lowest free one is given out first.
inline std::vector<uintptr_t> OpenHandles()
{
    std::vector<uintptr_t> handles;
    for (uintptr_t value = 4; value < 0x20000; value += 4)
    {
        DWORD flags = 0;
        if (::GetHandleInformation(HandleOf(value), &flags))
            handles.push_back(value);
    }
    return handles;
}

// A handle's kind and name as the system gives them, for the report of one left open.
inline std::wstring DescribeHandle(uintptr_t value)
{
    using QueryObject = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    const auto query = reinterpret_cast<QueryObject>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    std::wstring text;
    for (const int infoClass : {2, 1}) // the type's name, then the object's
    {
        alignas(8) BYTE buffer[2048] = {};
        ULONG length = 0;
        if (query == nullptr ||
            query(HandleOf(value), infoClass, buffer, sizeof(buffer), &length) != 0)
            continue;
        const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer);
        text +=
            (text.empty() ? L"" : L" ") + std::wstring(name->Buffer != nullptr ? name->Buffer : L"",
                                                       name->Length / sizeof(wchar_t));
    }
    return text;
}

inline ProcessCounts Measure()
{
    ProcessCounts counts;
    counts.handles = OpenHandles();
    const UniqueKernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Thread32First(snapshot.get(), &entry); more;
         more = ::Thread32Next(snapshot.get(), &entry))
        counts.threads += entry.th32OwnerProcessID == ::GetCurrentProcessId() ? 1 : 0;
    std::vector<HANDLE> heaps(::GetProcessHeaps(0, nullptr) + 16);
    heaps.resize(::GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
    for (HANDLE heap : heaps)
    {
        ::HeapLock(heap);
        PROCESS_HEAP_ENTRY block{};
        while (::HeapWalk(heap, &block))
            counts.heapBytes += (block.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0 ? block.cbData : 0;
        ::HeapUnlock(heap);
    }
    return counts;
}

} // namespace testsupport
