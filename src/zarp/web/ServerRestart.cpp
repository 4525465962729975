#include "zarp/web/ServerRestart.h"

#include <atomic>

namespace
{

std::atomic<ZarpServerRestartRoutine> g_routine{nullptr};

} // namespace

namespace ServerRestart
{

void SetRoutine(ZarpServerRestartRoutine routine) noexcept
{
    g_routine.store(routine, std::memory_order_release);
}

void Restart()
{
    if (const auto routine = g_routine.load(std::memory_order_acquire))
        routine();
}

} // namespace ServerRestart
