// The sleep and the heap of test programs: waits are recorded instead of
// slept, and any allocation can be made to fail. Usable without GoogleTest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillor::test {

class RecordingPlatform {
public:
    // Forgets all waits and counts and disarms any injected failure.
    static void Reset();

    // The waits requested since the last reset, in milliseconds.
    static std::vector<std::uint32_t> Sleeps();

    // The n-th allocation from now (1 is the next one) returns null; 0 never.
    static void FailAllocation(std::size_t n);
    // Whether the armed failure has been reached.
    static bool FailureReached();

    static std::size_t Allocations(); // successful allocations since the reset
    static std::size_t LiveBlocks();  // allocated and not yet freed
};

} // namespace quillor::test
