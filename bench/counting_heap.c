/*
 * Each allocating call adds its thread's switch, 0 or 1, to a tally and then forwards to the C
 * library; start zeroes the tally before setting the switch, and stop clears the switch and
 * returns the sum.
 */
#include "counting_heap.h"

#include <stddef.h>
#include <stdlib.h>

// The C library's allocator under its own names, which the definitions below
// forward to.
extern void *__libc_malloc(size_t size);
extern void *__libc_calloc(size_t count, size_t size);
extern void *__libc_realloc(void *block, size_t size);
extern void __libc_free(void *block);

static _Thread_local int counting;
static _Thread_local uint64_t allocations;

void CountingHeapStart(void)
{
    allocations = 0;
    counting = 1;
}

uint64_t CountingHeapStop(void)
{
    counting = 0;
    return allocations;
}

void *malloc(size_t size)
{
    // Counts the request before its outcome is known, so one that returns null is included.
    allocations += (uint64_t)counting;
    return __libc_malloc(size);
}

void *calloc(size_t count, size_t size)
{
    allocations += (uint64_t)counting;
    return __libc_calloc(count, size);
}

void *realloc(void *block, size_t size)
{
    allocations += (uint64_t)counting;
    return __libc_realloc(block, size);
}

void free(void *block) { __libc_free(block); }
