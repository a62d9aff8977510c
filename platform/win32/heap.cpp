/*
 * Serves blocks from the Win32 process heap, so a block must go back through HeapRelease here.
 */
#include "platform/heap.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace quillor::platform {

void *HeapAllocate(std::size_t size) noexcept { return HeapAlloc(GetProcessHeap(), 0, size); }

void HeapRelease(void *block) noexcept
{
    if (block != nullptr) {
        HeapFree(GetProcessHeap(), 0, block);
    }
}

} // namespace quillor::platform
