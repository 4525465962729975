// A thread-local-storage slot, taken when the object is made and given back when it goes. The
// module keeps per-thread objects in such slots rather than in thread_local objects with
// destructors, which misbehave in a MinGW DLL; whoever stores a value frees it on thread detach.
#pragma once

#include "core/diag/LastError.h"

#include <windows.h>

class TlsSlot
{
public:
    TlsSlot() noexcept
        : m_index(::TlsAlloc())
    {
    }
    ~TlsSlot()
    {
        if (m_index != TLS_OUT_OF_INDEXES)
            ::TlsFree(m_index);
    }
    TlsSlot(const TlsSlot&) = delete;
    TlsSlot& operator=(const TlsSlot&) = delete;

    // TlsGetValue clears the last error on success; the host may still have to read it.
    void* Get() const noexcept
    {
        const LastErrorPreserver keep;
        return ::TlsGetValue(m_index);
    }
    void Set(void* value) const noexcept { ::TlsSetValue(m_index, value); }

private:
    DWORD m_index;
};
