#include "core/base/Clock.h"

#include <atomic>

namespace
{

class SystemClock final : public ClockSource
{
public:
    uint64_t Ticks() override { return ::GetTickCount64(); }
    SYSTEMTIME LocalTime() override
    {
        SYSTEMTIME now;
        ::GetLocalTime(&now);
        return now;
    }
    FILETIME SystemTimeAsFileTime() override
    {
        FILETIME now;
        ::GetSystemTimeAsFileTime(&now);
        return now;
    }
    void Sleep(DWORD milliseconds) override { ::Sleep(milliseconds); }
};

SystemClock g_systemClock;
std::atomic<ClockSource*> g_source{&g_systemClock};

} // namespace

ClockSource& Clock::Source() noexcept
{
    return *g_source.load(std::memory_order_acquire);
}

Clock::Override::Override(ClockSource& source) noexcept
    : m_previous(g_source.exchange(&source))
{
}

Clock::Override::~Override()
{
    g_source.store(m_previous);
}
