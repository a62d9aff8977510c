// The recording platform and a GoogleTest fixture that checks the platform
// heap for leaks.
#pragma once

#include <gtest/gtest.h>

#include "support/recording_platform_control.h"

namespace quillor::test {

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
