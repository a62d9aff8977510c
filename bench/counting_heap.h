// Counts the heap allocations of the calling thread between a start and a
// stop. The executable's own malloc, calloc, realloc and free stand in front
// of the C library's, so that the calls made inside libquillor.so are counted
// too: the dynamic linker binds a shared library's malloc to the definition
// in the executable.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void CountingHeapStart(void);
// Returns the number of malloc, calloc and realloc calls since the start.
uint64_t CountingHeapStop(void);

#ifdef __cplusplus
}
#endif
