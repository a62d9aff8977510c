// The sleep and the heap of test programs: waits are recorded instead of
// slept, and any allocation can be made to fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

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

// Base fixture: resets the recording before the test's members exist and,
// after they are gone, fails a test that left platform heap blocks behind.
class PlatformTest : public ::testing::Test {
protected:
    PlatformTest()
    {
        RecordingPlatform::Reset();
        m_liveBefore = RecordingPlatform::LiveBlocks();
    }
    ~PlatformTest() override
    {
        EXPECT_EQ(RecordingPlatform::LiveBlocks(), m_liveBefore) << "platform heap blocks leaked";
    }

private:
    std::size_t m_liveBefore = 0;
};

} // namespace quillor::test
