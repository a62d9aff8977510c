/*
 * Backs the platform heap with the C runtime's malloc and free.
 */
#include "platform/heap.h"

#include <cstdlib>

namespace quillor::platform {

void *HeapAllocate(std::size_t size) noexcept { return std::malloc(size); }

void HeapRelease(void *block) noexcept { std::free(block); }

} // namespace quillor::platform
