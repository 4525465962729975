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
};

class Clock
{
public:
    static uint64_t Ticks() { return Source().Ticks(); }
    static SYSTEMTIME LocalTime() { return Source().LocalTime(); }
    static FILETIME SystemTimeAsFileTime() { return Source().SystemTimeAsFileTime(); }
    static void Sleep(DWORD milliseconds) { Source().Sleep(milliseconds); }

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
