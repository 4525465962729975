// Ticks, the local date and sleeps go through this one clock, so that a test can cross a
// ten-minute expiry or midnight at once instead of waiting for it.
#pragma once

#include <windows.h>

#include <cstdint>

class ClockSource
{
public:
    virtual ~ClockSource() = default;
    virtual uint64_t Ticks() = 0;                // milliseconds, as GetTickCount64
    virtual SYSTEMTIME LocalTime() = 0;          // as GetLocalTime
    virtual FILETIME SystemTimeAsFileTime() = 0; // as GetSystemTimeAsFileTime
    virtual void Sleep(DWORD milliseconds) = 0;  // a fake clock may just move on
    // As WaitForMultipleObjects for any one of the handles; a fake clock may let a time-out
    // pass at once (moving its ticks on) when none of them is set.
    virtual DWORD Wait(DWORD count, const HANDLE* handles, DWORD timeoutMs)
    {
        return ::WaitForMultipleObjects(count, handles, FALSE, timeoutMs);
    }
};

class Clock
{
public:
    static uint64_t Ticks() { return Source().Ticks(); }
    static SYSTEMTIME LocalTime() { return Source().LocalTime(); }
    static FILETIME SystemTimeAsFileTime() { return Source().SystemTimeAsFileTime(); }
    static void Sleep(DWORD milliseconds) { Source().Sleep(milliseconds); }
    // Waits for the first of the handles to be set: WAIT_OBJECT_0 + its index, WAIT_TIMEOUT or
    // WAIT_FAILED.
    static DWORD Wait(DWORD count, const HANDLE* handles, DWORD timeoutMs)
    {
        return Source().Wait(count, handles, timeoutMs);
    }
    static DWORD Wait(HANDLE handle, DWORD timeoutMs) { return Wait(1, &handle, timeoutMs); }

    // Installs another source for the life of the object; tests only.
    class Override
    {
    public:
        explicit Override(ClockSource& source) noexcept;
        ~Override();
        Override(const Override&) = delete;
        Override& operator=(const Override&) = delete;

    private:
        ClockSource* m_previous;
    };

private:
    static ClockSource& Source() noexcept;
};
