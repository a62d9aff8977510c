/*
 * Checks the exported lifecycle and callback functions against a fake port table while the
 * recording platform counts memory blocks. Handles come from Initialize and go back through
 * Finalize, which takes the address of the handle variable and sets it to null. In between, tests
 * cast the handle to the engine to raise progress or take in a reply directly, then look at the
 * recorder, the port calls and the block count. Results are compared as literals: 1 for success,
 * -9998 for a refused argument.
 */
#include <gtest/gtest.h>

#include "Quillor.h"
#include "support/fake_port.h"
#include "support/progress_recorder.h"
#include "support/recording_platform.h"
#include "engine/tarvel_engine.h"

namespace quillor {
namespace {

using test::FakePort;
using test::ProgressRecorder;
using test::RecordingPlatform;

// The handle is the engine's address in opaque form, so the cast holds only for a live handle from
// Initialize.
CTarvelEngine *EngineOf(QuillorHandle handle) { return reinterpret_cast<CTarvelEngine *>(handle); }

class ExportsTest : public test::PlatformTest {
protected:
    FakePort port;
};

TEST_F(ExportsTest, InitializeWithoutPortTableAllocatesNothing)
{
    EXPECT_EQ(Initialize(nullptr), nullptr);
    EXPECT_EQ(RecordingPlatform::Allocations(), 0u);
}

TEST_F(ExportsTest, InitializeAndFinalizeTouchNoPortFunction)
{
    port.Table().hPort = nullptr; // not open yet: only the first send would notice
    QuillorHandle handle = Initialize(&port.Table());
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(RecordingPlatform::LiveBlocks(), 1u);
    Finalize(&handle);
    EXPECT_EQ(handle, nullptr);
    EXPECT_TRUE(port.Calls().empty());
}

TEST_F(ExportsTest, EachInitializeCreatesAnIndependentEngine)
{
    QuillorHandle first = Initialize(&port.Table());
    QuillorHandle second = Initialize(&port.Table());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    ProgressRecorder recorder;
    ASSERT_EQ(RegisterCallback(first, ProgressRecorder::Callback, &recorder), 1);
    // The callback belongs to one engine: were it shared between engines, 42 would turn up in the
    // recorder registered on the first.
    EngineOf(second)->NotifyProgress(42);
    EXPECT_TRUE(recorder.percents.empty());
    Finalize(&first);
    Finalize(&second);
}

TEST_F(ExportsTest, InitializeReturnsNullWhenTheEngineCannotBeAllocated)
{
    RecordingPlatform::FailAllocation(1);
    EXPECT_EQ(Initialize(&port.Table()), nullptr);
    // Shows that the null came from the forced failure of the first allocation and not from some
    // earlier refusal.
    EXPECT_TRUE(RecordingPlatform::FailureReached());
}

TEST_F(ExportsTest, FinalizeIgnoresNullPointerAndNullHandle)
{
    Finalize(nullptr);
    QuillorHandle none = nullptr;
    Finalize(&none);
    EXPECT_EQ(none, nullptr);
}

// The first call nulls the variable, so the second meets a null handle. A copy of the handle kept
// elsewhere would not be cleared.
TEST_F(ExportsTest, SecondFinalizeOnTheSameVariableDoesNothing)
{
    QuillorHandle handle = Initialize(&port.Table());
    Finalize(&handle);
    Finalize(&handle);
    EXPECT_EQ(handle, nullptr);
}

TEST_F(ExportsTest, FinalizeFreesTheLastReply)
{
    QuillorHandle handle = Initialize(&port.Table());
    port.QueueReply({0x37, 0x20, 0x00});
    ASSERT_EQ(EngineOf(handle)->ReceiveResponse(), 1);
    // One block is the engine, the other the reply it keeps after ReceiveResponse returns.
    EXPECT_EQ(RecordingPlatform::LiveBlocks(), 2u);
    Finalize(&handle); // the fixture fails the test on a leaked block
}

// Gives each test a fresh engine. TearDown runs before the members are destroyed, so the port and
// recorders outlive the engine, and it is harmless after a test that has already finalized the
// handle.
class CallbackExportsTest : public ExportsTest {
protected:
    void SetUp() override { handle = Initialize(&port.Table()); }
    void TearDown() override { Finalize(&handle); }

    QuillorHandle handle = nullptr;
    ProgressRecorder recorder;
    ProgressRecorder other;
};

TEST_F(CallbackExportsTest, RegisterChecksHandleCallbackAndUserData)
{
    EXPECT_EQ(RegisterCallback(nullptr, ProgressRecorder::Callback, &recorder), -9998);
    EXPECT_EQ(RegisterCallback(nullptr, nullptr, nullptr), -9998);
    EXPECT_EQ(RegisterCallback(handle, nullptr, &recorder), -9998);
    EXPECT_EQ(RegisterCallback(handle, ProgressRecorder::Callback, nullptr), -9998);
    // A refused call must not store half a registration; if it had, this 1 could reach the
    // recorder.
    EngineOf(handle)->NotifyProgress(1);
    EXPECT_TRUE(recorder.percents.empty());
}

TEST_F(CallbackExportsTest, FailedRegistrationLeavesTheEarlierOneInForce)
{
    ASSERT_EQ(RegisterCallback(handle, ProgressRecorder::Callback, &recorder), 1);
    EXPECT_EQ(RegisterCallback(handle, ProgressRecorder::Callback, nullptr), -9998);
    EngineOf(handle)->NotifyProgress(7);
    EXPECT_EQ(recorder.percents, (std::vector<std::int32_t>{7}));
}

TEST_F(CallbackExportsTest, LaterRegistrationReplacesTheEarlierOne)
{
    ASSERT_EQ(RegisterCallback(handle, ProgressRecorder::Callback, &recorder), 1);
    ASSERT_EQ(RegisterCallback(handle, ProgressRecorder::Callback, &other), 1);
    // An engine has a single callback slot, so 5 goes to the later recorder alone.
    EngineOf(handle)->NotifyProgress(5);
    EXPECT_TRUE(recorder.percents.empty());
    EXPECT_EQ(other.percents, (std::vector<std::int32_t>{5}));
}

TEST_F(CallbackExportsTest, FinalizeCallsNoCallback)
{
    ASSERT_EQ(RegisterCallback(handle, ProgressRecorder::Callback, &recorder), 1);
    Finalize(&handle);
    EXPECT_EQ(handle, nullptr);
    EXPECT_TRUE(recorder.percents.empty());
    EXPECT_TRUE(port.Calls().empty());
}

TEST_F(CallbackExportsTest, UnregisterClearsAndNeedsNoRegistration)
{
    EXPECT_EQ(UnregisterCallback(nullptr), -9998);
    EXPECT_EQ(UnregisterCallback(handle), 1);
    ASSERT_EQ(RegisterCallback(handle, ProgressRecorder::Callback, &recorder), 1);
    EXPECT_EQ(UnregisterCallback(handle), 1);
    EngineOf(handle)->NotifyProgress(3);
    EXPECT_TRUE(recorder.percents.empty());
}

} // namespace
} // namespace quillor
