// The module's blocks of the C heap. Code that needs malloc's realloc (buffers that grow in
// place) takes its blocks here rather than from the runtime directly, so that every block the
// module allocates, apart from those of new, passes one place. The functions stay out of line
// in a file of their own: a test build of the DLL links its own definitions in their place.
#pragma once

#include <cstddef>

namespace CHeap
{

// As malloc, realloc and free: null when the runtime has no memory, the old block then kept.
void* Allocate(std::size_t bytes) noexcept;
void* Reallocate(void* block, std::size_t bytes) noexcept;
void Free(void* block) noexcept;

} // namespace CHeap
