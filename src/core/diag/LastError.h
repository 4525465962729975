// The Win32 last-error value is part of the module's interface: the host reads it after a
// call fails. Code that must not disturb it (closing handles, logging) keeps it with this guard.
#pragma once

#include <windows.h>

class LastErrorPreserver
{
public:
    LastErrorPreserver() noexcept
        : m_error(::GetLastError())
    {
    }
    ~LastErrorPreserver() { ::SetLastError(m_error); }
    LastErrorPreserver(const LastErrorPreserver&) = delete;
    LastErrorPreserver& operator=(const LastErrorPreserver&) = delete;

private:
    DWORD m_error;
};
