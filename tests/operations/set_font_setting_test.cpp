/*
 * Checks SetFontSetting, which sends four commands in a fixed order: initialisation, enter, the
 * marked values in one command, and leave. The enter command must be acknowledged before the
 * values go out. Tests steer the run through queued replies, queued write results, a failure at a
 * chosen port call or a failed allocation, then compare the commands written, the result and the
 * progress. Once the sequence has started, a closing 100 is reported on failure as well; a call
 * refused before that reports only 0.
 */
#include <cstring>

#include "support/operation_fixture.h"

namespace quillor::test {
namespace {

class SetFontSettingTest : public OperationTest {
protected:
    // Runs SetFontSetting and checks that the record is left as it was.
    std::int32_t Set()
    {
        // The comparison below covers the raw bytes, mask included. It uses EXPECT because
        // GoogleTest's ASSERT macros cannot be used in a function that returns a value.
        const FontSetting before = record;
        const std::int32_t result = SetFontSetting(engine, &record);
        EXPECT_EQ(std::memcmp(&before, &record, sizeof(record)), 0) << "record changed";
        return result;
    }

    // The mask is 0, which marks nothing, so a test must set it before expecting anything to be
    // sent.
    FontSetting record{0x0003, 0x0004, 0x0001, 0x0002, 0};
};

// The expected setValues is the whole third command, prefix and length included.
struct SetMaskCase {
    const char *name;
    FontSetting record;
    Bytes setValues;
};

void PrintTo(const SetMaskCase &c, std::ostream *os) { *os << c.name; }

class SetFontSettingMaskTest : public SetFontSettingTest,
                               public ::testing::WithParamInterface<SetMaskCase> {};

TEST_P(SetFontSettingMaskTest, SendsTheFourCommandsWithTheMarkedValues)
{
    record = GetParam().record;
    EXPECT_EQ(Set(), QUILLOR_OK);
    EXPECT_EQ(port.Writes(),
              (std::vector<Bytes>{kInitialize, kEnter, GetParam().setValues, kLeave}));
    // The acknowledgement is read right after the enter command.
    ASSERT_EQ(port.CountOf(PortCall::Read), 1u);
    // Two prepare and write pairs take calls 0 to 3, so the read has to be call 4, before the
    // values are prepared.
    EXPECT_EQ(port.Calls()[4].kind, PortCall::Read);
    // 100 comes twice on success: once when the leave command is done and once as the closing
    // report.
    EXPECT_EQ(progress.percents, (Percents{0, 10, 30, 80, 100, 100}));
}

// Values go out in ascending setting number, 8, 9, 111, 112, unlike the field order. Each takes
// three bytes, the number and then the value low byte first, so 0x0102 for 112 becomes 0x70, 0x02,
// 0x01. The length counts the 0x05 plus the values: 1 + 3 = 4 for one, 1 + 6 = 7 for two, 1 + 12 =
// 0x0D for four.
INSTANTIATE_TEST_SUITE_P(
    Masks, SetFontSettingMaskTest,
    ::testing::Values(
        SetMaskCase{"OnlySetting112",
                    {0, 0x0102, 0, 0, 0x00000002u},
                    {0x1D, 0x28, 0x45, 0x04, 0x00, 0x05, 0x70, 0x02, 0x01}},
        SetMaskCase{"AllFourInWriteOrder",
                    {0x0003, 0x0004, 0x0001, 0x0002, 0x00030003u},
                    {0x1D, 0x28, 0x45, 0x0D, 0x00, 0x05, 0x08, 0x01, 0x00, 0x09, 0x02, 0x00, 0x6F,
                     0x03, 0x00, 0x70, 0x04, 0x00}},
        SetMaskCase{"EveryBit",
                    {0x0003, 0x0004, 0x0001, 0x0002, 0xFFFFFFFFu},
                    {0x1D, 0x28, 0x45, 0x0D, 0x00, 0x05, 0x08, 0x01, 0x00, 0x09, 0x02, 0x00, 0x6F,
                     0x03, 0x00, 0x70, 0x04, 0x00}},
        SetMaskCase{"ExtremeValues",
                    {0xFFFF, 0, 0, 0, 0x00000001u | 0x00010000u},
                    {0x1D, 0x28, 0x45, 0x07, 0x00, 0x05, 0x08, 0x00, 0x00, 0x6F, 0xFF, 0xFF}},
        SetMaskCase{"Settings9And111",
                    {0x1234, 0, 0, 0xABCD, 0x00020001u},
                    {0x1D, 0x28, 0x45, 0x07, 0x00, 0x05, 0x09, 0xCD, 0xAB, 0x6F, 0x34, 0x12}}),
    [](const ::testing::TestParamInfo<SetMaskCase> &info) { return info.param.name; });

TEST_F(SetFontSettingTest, NothingMarkedSendsNothing)
{
    // None of these masks has bit 0, 1, 16 or 17 set; 0xFFFCFFFC is every bit except those four.
    // Unlike a null argument, an empty selection is refused after the opening 0 is reported.
    for (std::uint32_t mask : {0u, 0x00000004u, 0x80000000u, 0xFFFCFFFCu}) {
        // The recorder keeps adding to its list, so it is emptied before each pass.
        progress.percents.clear();
        record.dwValidMask = mask;
        EXPECT_EQ(Set(), QUILLOR_ERR_INVALID_PARAMETER) << mask;
        EXPECT_EQ(progress.percents, Percents{0}) << mask;
    }
    EXPECT_TRUE(port.Calls().empty());
}

TEST_F(SetFontSettingTest, NullArgumentsReportNothingAndSendNothing)
{
    EXPECT_EQ(SetFontSetting(engine, nullptr), QUILLOR_ERR_NULL_ARGUMENT);
    EXPECT_EQ(SetFontSetting(nullptr, &record), QUILLOR_ERR_NULL_ARGUMENT);
    EXPECT_EQ(SetFontSetting(nullptr, nullptr), QUILLOR_ERR_NULL_ARGUMENT);
    EXPECT_TRUE(progress.percents.empty());
    EXPECT_TRUE(port.Calls().empty());
}

TEST_F(SetFontSettingTest, TheAcknowledgementMayStandAnywhereInTheReply)
{
    // The acknowledgement is 0x37, 0x20, 0x00 in a row; here it starts at index 1 with an
    // unrelated byte on either side.
    port.QueueReply({0x41, 0x37, 0x20, 0x00, 0x42});
    record.dwValidMask = QUILLOR_VALID_ALL;
    EXPECT_EQ(Set(), QUILLOR_OK);
    EXPECT_EQ(port.CountOf(PortCall::Write), 4u);
}

// Where the write sequence breaks off, and what the host hears.
struct SetFailureCase {
    const char *name;
    std::size_t failingCall; // index among all port calls of the sequence
    std::uint32_t status;
    std::int32_t result;
    std::size_t writes; // commands that reached the port before the failure
    Percents percents;
};

void PrintTo(const SetFailureCase &c, std::ostream *os) { *os << c.name; }

class SetFontSettingFailureTest : public SetFontSettingTest,
                                  public ::testing::WithParamInterface<SetFailureCase> {};

// The calls of a full sequence: 0 prepare, 1 write (init), 2 prepare, 3 write
// (enter), 4 read, 5 prepare, 6 write (values), 7 prepare, 8 write (leave).
TEST_P(SetFontSettingFailureTest, StopsAtTheFirstFailingStep)
{
    const SetFailureCase &c = GetParam();
    port.FailCall(c.failingCall, c.status);
    record.dwValidMask = QUILLOR_VALID_ALL;
    EXPECT_EQ(Set(), c.result);
    std::size_t delivered = 0;
    for (const Bytes &write : port.Writes()) {
        // A failed write is still listed by the port, but with no bytes, so only non-empty entries
        // count as delivered. In EnterWrite the list holds two entries and one of them, the
        // initialisation, counts.
        delivered += write.empty() ? 0 : 1;
    }
    EXPECT_EQ(delivered, c.writes);
    // The failing call is the last one: nothing is retried, and no leave command follows a failure
    // of the values.
    EXPECT_EQ(port.Calls().size(), c.failingCall + 1);
    EXPECT_EQ(progress.percents, c.percents);
}

// Port statuses map to results: I/O error and closed to -60, timeout to -64, no memory to -45,
// device error 5 to -50, and the unknown 0x12345 to -9999. The progress shows the last finished
// step and then 100; ValuesPrepare, for example, fails after enter has reported 30.
INSTANTIATE_TEST_SUITE_P(
    Steps, SetFontSettingFailureTest,
    ::testing::Values(
        SetFailureCase{"InitializationPrepare", 0, QUILLOR_PORT_IO_ERROR, -60, 0, {0, 100}},
        SetFailureCase{"InitializationWrite", 1, QUILLOR_PORT_TIMEOUT, -64, 0, {0, 100}},
        SetFailureCase{"EnterWrite", 3, QUILLOR_PORT_CLOSED, -60, 1, {0, 10, 100}},
        SetFailureCase{"EnterReply", 4, QUILLOR_PORT_IO_ERROR, -60, 2, {0, 10, 100}},
        SetFailureCase{"ValuesPrepare", 5, QUILLOR_PORT_NO_MEMORY, -45, 2, {0, 10, 30, 100}},
        SetFailureCase{"ValuesWrite", 6, QUILLOR_PORT_DEVICE_ERROR_5, -50, 2, {0, 10, 30, 100}},
        SetFailureCase{"LeaveWrite", 8, 0x12345u, -9999, 3, {0, 10, 30, 80, 100}}),
    [](const ::testing::TestParamInfo<SetFailureCase> &info) { return info.param.name; });

TEST_F(SetFontSettingTest, NoAcknowledgementSendsNeitherValuesNorLeave)
{
    // The three acknowledgement bytes are all present but 0x41 splits them, so they do not count.
    port.QueueReply({0x37, 0x20, 0x41, 0x00});
    record.dwValidMask = QUILLOR_VALID_ALL;
    EXPECT_EQ(Set(), QUILLOR_ERR_DEVICE);
    EXPECT_EQ(port.Writes(), (std::vector<Bytes>{kInitialize, kEnter}));
    EXPECT_EQ(progress.percents, (Percents{0, 10, 100}));
}

TEST_F(SetFontSettingTest, NoReplyToTheEnterCommand)
{
    port.QueueRead({QUILLOR_PORT_OK, {}, std::nullopt});
    record.dwValidMask = QUILLOR_VALID_SETTING8;
    EXPECT_EQ(Set(), QUILLOR_ERR_TIMEOUT);
    EXPECT_EQ(port.CountOf(PortCall::Write), 2u);
}

TEST_F(SetFontSettingTest, APortThatTakesNoneOfTheValuesEndsTheCall)
{
    // Init and enter succeed; then every write of the values is busy.
    port.QueueWrite({});
    port.QueueWrite({});
    for (int i = 0; i < 6; ++i) {
        port.QueueWrite({QUILLOR_PORT_BUSY, 0u});
    }
    record.dwValidMask = QUILLOR_VALID_ALL;
    EXPECT_EQ(Set(), QUILLOR_ERR_DEVICE);
    EXPECT_EQ(port.CountOf(PortCall::Write), 2u + 6u);
    // Six attempts have five pauses between them; there is no pause after the last.
    EXPECT_EQ(RecordingPlatform::Sleeps().size(), 5u);
    EXPECT_EQ(progress.percents, (Percents{0, 10, 30, 100}));
}

TEST_F(SetFontSettingTest, AllocationFailuresGiveNoMemoryAndSendNothing)
{
    record.dwValidMask = QUILLOR_VALID_ALL;
    // 1: the list's storage, 2: the set-values command buffer.
    for (std::size_t n : {1u, 2u}) {
        progress.percents.clear();
        RecordingPlatform::FailAllocation(n);
        EXPECT_EQ(Set(), QUILLOR_ERR_NO_MEMORY) << n;
        EXPECT_TRUE(RecordingPlatform::FailureReached()) << n;
        EXPECT_EQ(progress.percents, Percents{0}) << n;
    }
    EXPECT_TRUE(port.Calls().empty());
}

TEST_F(SetFontSettingTest, CommandBufferFailureInsideTheSequence)
{
    // 1: list, 2: set-values buffer, 3: the initialisation's buffer.
    RecordingPlatform::FailAllocation(3);
    record.dwValidMask = QUILLOR_VALID_ALL;
    EXPECT_EQ(Set(), QUILLOR_ERR_NO_MEMORY);
    EXPECT_TRUE(port.Calls().empty());
    // The sequence had begun by now, so the closing 100 appears, unlike in the test above where
    // the call ended after 0.
    EXPECT_EQ(progress.percents, (Percents{0, 100}));
}

TEST_F(SetFontSettingTest, ValuesAreWrittenAsTheyStandWithoutReadingFirst)
{
    record = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, QUILLOR_VALID_ALL};
    EXPECT_EQ(Set(), QUILLOR_OK);
    EXPECT_EQ(port.CountOf(PortCall::Read), 1u); // only the acknowledgement
    // Index 2 is the values command, after initialisation and enter.
    EXPECT_EQ(port.Writes()[2], (Bytes{0x1D, 0x28, 0x45, 0x0D, 0x00, 0x05, 0x08, 0xFF, 0xFF, 0x09,
                                       0xFF, 0xFF, 0x6F, 0xFF, 0xFF, 0x70, 0xFF, 0xFF}));
}

} // namespace
} // namespace quillor::test
