// Linked into the test build of the DLL only: new, new[] and the module's C heap (CHeap) count
// the allocations of the armed thread and fail the chosen one, as a spooler that runs out of
// memory would. Only one thread is counted, so that a run of the same calls fails at the same
// allocation however the port's own threads are scheduled.
#include "failing_allocations/FailingAllocations.h"
#include "core/base/CHeap.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{

std::atomic<DWORD> g_armedThread{0};
std::atomic<uint32_t> g_failAt{0};
std::atomic<uint32_t> g_counted{0}; // written only by the armed thread

// True when this allocation is to fail.
bool CountAllocation() noexcept
{
    if (g_armedThread.load(std::memory_order_relaxed) != ::GetCurrentThreadId())
        return false;
    const uint32_t number = g_counted.load(std::memory_order_relaxed) + 1;
    g_counted.store(number, std::memory_order_relaxed);
    return number == g_failAt.load(std::memory_order_relaxed);
}

void* Allocate(std::size_t bytes) noexcept
{
    if (CountAllocation())
        return nullptr;
    return std::malloc(bytes != 0 ? bytes : 1);
}

void* AllocateOrThrow(std::size_t bytes)
{
    void* block = Allocate(bytes);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

} // namespace

namespace CHeap
{

void* Allocate(std::size_t bytes) noexcept
{
    return CountAllocation() ? nullptr : std::malloc(bytes);
}

void* Reallocate(void* block, std::size_t bytes) noexcept
{
    return CountAllocation() ? nullptr : std::realloc(block, bytes);
}

void Free(void* block) noexcept
{
    std::free(block);
}

} // namespace CHeap

void* operator new(std::size_t bytes)
{
    return AllocateOrThrow(bytes);
}
void* operator new[](std::size_t bytes)
{
    return AllocateOrThrow(bytes);
}
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept
{
    return Allocate(bytes);
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept
{
    return Allocate(bytes);
}
void operator delete(void* block) noexcept
{
    std::free(block);
}
void operator delete[](void* block) noexcept
{
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

extern "C"
{

    void WINAPI FailingAllocations_Arm(uint32_t failAt)
    {
        g_armedThread.store(0, std::memory_order_relaxed);
        g_counted.store(0, std::memory_order_relaxed);
        g_failAt.store(failAt, std::memory_order_relaxed);
        g_armedThread.store(::GetCurrentThreadId(), std::memory_order_release);
    }

    uint32_t WINAPI FailingAllocations_Disarm()
    {
        g_armedThread.store(0, std::memory_order_release);
        return g_counted.load(std::memory_order_relaxed);
    }

} // extern "C"
