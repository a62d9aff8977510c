// The heap for every buffer and object of the library: the process heap on
// Windows, the C heap elsewhere. Allocation failure returns null.
#pragma once

#include <cstddef>

namespace quillor::platform {

void *HeapAllocate(std::size_t size) noexcept;
void HeapRelease(void *block) noexcept; // null is allowed

} // namespace quillor::platform
