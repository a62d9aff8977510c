// The argument checks and builder failures of the engine steps that the
// operations are made of. The operations never trigger them, so they are
// driven directly.
#include <gtest/gtest.h>

#include "support/fake_port.h"
#include "support/progress_recorder.h"
#include "support/recording_platform.h"
#include "engine/tarvel_engine.h"
#include "commands/vorn_partial_cut.h"

namespace quillor {
namespace {

using test::FakePort;
using test::ProgressRecorder;
using test::RecordingPlatform;

// Every test starts with a new engine on a fake port, so an empty port.Calls() shows that a step
// was refused before it touched the port.
class EngineStepsTest : public test::PlatformTest {
protected:
    // The recorder is registered for every test, so one can also assert that a refused step
    // reported no progress.
    void SetUp() override { engine.SetProgressCallback(ProgressRecorder::Callback, &progress); }

    FakePort port;
    // Must stay below port: members are initialised in declaration order, and the engine is given
    // the address of port's table.
    CTarvelEngine engine{&port.Table()};
    ProgressRecorder progress;
    const CVornCustumValue custom;
    const CVornPRNCtrl control;
};

TEST_F(EngineStepsTest, SendCommandChecksBuilderAndSize)
{
    // The builder type is spelled out because it cannot be deduced from nullptr.
    EXPECT_EQ(engine.SendCommand<CVornPRNCtrl>(nullptr, 20), -9998);
    // No size: nothing is allocated.
    EXPECT_EQ(engine.SendCommand(&control, 170), -9997);
    EXPECT_EQ(engine.SendCommand(&control, 0), -9997);
    // Checked before the next two sends, which allocate one buffer each and bring the count to 2.
    EXPECT_EQ(RecordingPlatform::Allocations(), 0u);
    // A size but no bytes: the buffer is allocated and freed again.
    EXPECT_EQ(engine.SendCommand(&control, 21), -9995);
    EXPECT_EQ(engine.SendCommand(&custom, 42), -9995);
    EXPECT_EQ(RecordingPlatform::Allocations(), 2u);
    EXPECT_TRUE(port.Calls().empty());
}

TEST_F(EngineStepsTest, SendCommandSendsTheBuiltBytesInOneBlock)
{
    const CVornPartialCut cut;
    EXPECT_EQ(engine.SendCommand(&cut, 170), 1);
    // One inner list means one write; a command sent in two pieces would give two lists.
    EXPECT_EQ(port.Writes(), (std::vector<test::Bytes>{{0x1D, 0x56, 0x41, 0x00}}));
}

TEST_F(EngineStepsTest, ReadCustValueChecksDestinationAndCommand)
{
    // A marker value: the refused reads below must leave the destination as it was.
    std::uint16_t value = 0x5555;
    EXPECT_EQ(engine.ReadCustValue(45, 111, nullptr), -9998);
    EXPECT_EQ(engine.ReadCustValue(99, 111, &value), -9997);
    // Command 42 gets the same -9995 that SendCommand gives for it in the test above.
    EXPECT_EQ(engine.ReadCustValue(42, 111, &value), -9995);
    EXPECT_EQ(value, 0x5555);
    EXPECT_TRUE(port.Calls().empty());
}

TEST_F(EngineStepsTest, APartialAcknowledgementIsNone)
{
    // The whole acknowledgement is 0x37 0x20 0x00. The timeout ends this reply after two bytes, so
    // there is a reply, but it does not count as an acknowledgement.
    port.QueueRead({QUILLOR_PORT_TIMEOUT, {0x37, 0x20}});
    EXPECT_EQ(engine.EnterUserSettingMode(&custom), -50);
}

TEST_F(EngineStepsTest, ModeChangesAndWriteCheckTheirArguments)
{
    const std::uint8_t bytes[] = {0x1D, 0x28, 0x45, 0x04, 0x00, 0x05, 0x08, 0x01, 0x00};
    EXPECT_EQ(engine.EnterUserSettingMode(nullptr), -9998);
    EXPECT_EQ(engine.LeaveUserSettingMode(nullptr), -9998);
    // Each of the three calls has just one bad argument, so no check can hide behind another.
    EXPECT_EQ(engine.WriteCustValues(nullptr, bytes, sizeof bytes), -9998);
    EXPECT_EQ(engine.WriteCustValues(&custom, nullptr, sizeof bytes), -9998);
    EXPECT_EQ(engine.WriteCustValues(&custom, bytes, 0), -9998);
    EXPECT_TRUE(port.Calls().empty());
    EXPECT_TRUE(progress.percents.empty());
}

TEST_F(EngineStepsTest, SendFontSampleChecksBuilderAndId)
{
    EXPECT_EQ(engine.SendFontSample(nullptr, 22), -9998);
    EXPECT_EQ(engine.SendFontSample(&control, 170), -9997);
    EXPECT_EQ(engine.SendFontSample(&control, 21), -9995);
    EXPECT_TRUE(port.Calls().empty());
    // Any font command of the builder goes in front of the chart.
    EXPECT_EQ(engine.SendFontSample(&control, 24), 1);
    // Has to be an ASSERT, because the next lines index the first write.
    ASSERT_EQ(port.Writes().size(), 1u);
    // The 3-byte font command and the 528 bytes of the chart go out together in a single write.
    EXPECT_EQ(port.Writes()[0].size(), 3u + 528u);
    EXPECT_EQ(port.Writes()[0][2], 0x00);
}

TEST_F(EngineStepsTest, MissingPrepareFunctionIsRefusedBeforeAnyCall)
{
    // The port stays open here; a null hPort would give -9999 instead of -9998.
    port.Table().pfnPrepare = nullptr;
    std::uint32_t count = 0;
    const std::uint8_t byte = 0x0A;
    EXPECT_EQ(engine.SendData(&byte, 1, &count), -9998);
    EXPECT_TRUE(port.Calls().empty());
}

} // namespace
} // namespace quillor
