#include "core/base/CHeap.h"

#include <cstdlib>

namespace CHeap
{

void* Allocate(std::size_t bytes) noexcept
{
    return std::malloc(bytes);
}

void* Reallocate(void* block, std::size_t bytes) noexcept
{
    return std::realloc(block, bytes);
}

void Free(void* block) noexcept
{
    std::free(block);
}

} // namespace CHeap
