// The base of the tests' own clocks: the machine's own local date and system time, under ticks,
// sleeps and waits of each test's choosing.
#pragma once

#include "core/base/Clock.h"

#include <windows.h>

namespace testsupport
{

class RealDatesClock : public ClockSource
{
public:
    SYSTEMTIME LocalTime() override
    {
        SYSTEMTIME time{};
        ::GetLocalTime(&time);
        return time;
    }
    FILETIME SystemTimeAsFileTime() override
    {
        FILETIME time{};
        ::GetSystemTimeAsFileTime(&time);
        return time;
    }
};

} // namespace testsupport
