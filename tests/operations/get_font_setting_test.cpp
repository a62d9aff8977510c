/*
 * Checks GetFontSetting, which reads up to four printer settings into a record, one request and
 * one reply per marked value. A mask in the record selects the values; the fake printer answers
 * from its own table unless a test queues a reply or a failure first. Each read stands alone: a
 * failure leaves its field untouched, later reads still go ahead, and the last failure becomes the
 * result. Tests compare the fields, the bytes written, the port calls and the progress reports.
 */
#include "support/operation_fixture.h"

namespace quillor::test {
namespace {

class GetFontSettingTest : public OperationTest {
protected:
    // Four distinct fill values that the printer does not hold by default, so a field that was not
    // read can be told from one that was. The mask starts at 0 and each test sets its own.
    FontSetting record{0xAAAA, 0xBBBB, 0xCCCC, 0xDDDD, 0};
};

struct GetMaskCase {
    const char *name;
    std::uint32_t mask;
    std::vector<std::uint8_t> requested; // settings asked for, in order
    FontSetting expected;                // printer holds 111=1, 112=2, 8=3, 9=4
};

// GoogleTest finds this overload by argument type and prints the case name in failure messages
// instead of raw bytes.
void PrintTo(const GetMaskCase &c, std::ostream *os) { *os << c.name; }

class GetFontSettingMaskTest : public GetFontSettingTest,
                               public ::testing::WithParamInterface<GetMaskCase> {};

TEST_P(GetFontSettingMaskTest, RequestsExactlyTheMarkedValuesInOrder)
{
    const GetMaskCase &c = GetParam();
    record.dwValidMask = c.mask;

    EXPECT_EQ(GetFontSetting(engine, &record), QUILLOR_OK);

    std::vector<Bytes> expectedWrites;
    for (std::uint8_t setting : c.requested) {
        expectedWrites.push_back(Request(setting));
    }
    EXPECT_EQ(port.Writes(), expectedWrites);
    EXPECT_EQ(port.CountOf(PortCall::Prepare), c.requested.size());
    EXPECT_EQ(port.CountOf(PortCall::Read), c.requested.size());
    EXPECT_EQ(record.wSetting111, c.expected.wSetting111);
    EXPECT_EQ(record.wSetting112, c.expected.wSetting112);
    EXPECT_EQ(record.wSetting8, c.expected.wSetting8);
    EXPECT_EQ(record.wSetting9, c.expected.wSetting9);
    // The mask is input only: it is not rewritten to show which reads succeeded.
    EXPECT_EQ(record.dwValidMask, c.mask);
    // Progress advances once per setting whether or not it is marked, so even mask 0 gives all
    // five reports.
    EXPECT_EQ(progress.percents, (Percents{0, 25, 50, 75, 100}));
}

// Bit 0 marks setting 111, bit 1 marks 112, bit 16 marks 8 and bit 17 marks 9, so 0x00030003 marks
// all four and 0x00020000 only 9. Other bits are ignored. The trailing 0 in each expected record
// is not compared.
INSTANTIATE_TEST_SUITE_P(
    Masks, GetFontSettingMaskTest,
    ::testing::Values(GetMaskCase{"None", 0, {}, {0xAAAA, 0xBBBB, 0xCCCC, 0xDDDD, 0}},
                      GetMaskCase{"AllFour", 0x00030003u, {111, 112, 8, 9}, {1, 2, 3, 4, 0}},
                      GetMaskCase{"OnlyBit17", 0x00020000u, {9}, {0xAAAA, 0xBBBB, 0xCCCC, 4, 0}},
                      GetMaskCase{"OnlyBit0", 0x00000001u, {111}, {1, 0xBBBB, 0xCCCC, 0xDDDD, 0}},
                      GetMaskCase{"EveryBit", 0xFFFFFFFFu, {111, 112, 8, 9}, {1, 2, 3, 4, 0}},
                      // Bits 2 to 3 and 15 are not mask bits.
                      GetMaskCase{
                          "OtherBitsOnly", 0x8000800Cu, {}, {0xAAAA, 0xBBBB, 0xCCCC, 0xDDDD, 0}}),
    [](const ::testing::TestParamInfo<GetMaskCase> &info) { return info.param.name; });

TEST_F(GetFontSettingTest, ExtremeValuesAreStoredAsSent)
{
    // Both ends of the 16-bit range are plain values: 0 does not mean absent and 0xFFFF does not
    // mean failed.
    printer.settings = {{111, 0xFFFF}, {112, 0}, {8, 0x1234}, {9, 65534}};
    record.dwValidMask = QUILLOR_VALID_ALL;
    EXPECT_EQ(GetFontSetting(engine, &record), QUILLOR_OK);
    EXPECT_EQ(record.wSetting111, 0xFFFF);
    EXPECT_EQ(record.wSetting112, 0);
    EXPECT_EQ(record.wSetting8, 0x1234);
    EXPECT_EQ(record.wSetting9, 65534);
}

TEST_F(GetFontSettingTest, AReplyForAnotherSettingFailsThatReadOnly)
{
    // A queued reply is used before the printer's own answers, so only the first request gets it.
    // The setting number in the reply has to be compared with the one asked for, or 7 would land
    // in the field of 111.
    port.QueueReply(FakePrinter::ValueReply(112, 7)); // answers the request for 111
    record.dwValidMask = QUILLOR_VALID_ALL;
    EXPECT_EQ(GetFontSetting(engine, &record), QUILLOR_ERR_DEVICE);
    EXPECT_EQ(record.wSetting111, 0xAAAA);
    EXPECT_EQ(record.wSetting112, 2);
    EXPECT_EQ(record.wSetting8, 3);
    EXPECT_EQ(record.wSetting9, 4);
    EXPECT_EQ(progress.percents, (Percents{0, 25, 50, 75, 100}));
}

TEST_F(GetFontSettingTest, TheLastFailureIsTheResultAndLaterReadsStillHappen)
{
    // 111 gets a garbled reply; 8 gets no reply at all.
    port.QueueReply({0x37, 0x27, 0x31, 0x31, 0x31, 0x00});
    port.QueueReply(FakePrinter::ValueReply(112, 20));
    // A read that succeeds with no bytes counts as no reply and gives the timeout.
    port.QueueRead({QUILLOR_PORT_OK, {}, std::nullopt});
    port.QueueReply(FakePrinter::ValueReply(9, 40));
    record.dwValidMask = QUILLOR_VALID_ALL;
    // The timeout of 8 replaces the earlier failure of 111, and the good read of 9 does not clear
    // it.
    EXPECT_EQ(GetFontSetting(engine, &record), QUILLOR_ERR_TIMEOUT);
    EXPECT_EQ(record.wSetting111, 0xAAAA);
    EXPECT_EQ(record.wSetting112, 20);
    EXPECT_EQ(record.wSetting8, 0xCCCC);
    EXPECT_EQ(record.wSetting9, 40);
    EXPECT_EQ(port.CountOf(PortCall::Write), 4u);
}

TEST_F(GetFontSettingTest, AnEarlierFailureIsNotClearedByLaterSuccess)
{
    // Cutting the number to 16 bits would store 70000 - 65536 = 4464; the reply has to be refused
    // and the field left alone.
    port.QueueReply(FakePrinter::ValueReply(111, 70000)); // beyond 16 bits
    record.dwValidMask = QUILLOR_VALID_ALL;
    EXPECT_EQ(GetFontSetting(engine, &record), QUILLOR_ERR_MALFORMED_REPLY);
    EXPECT_EQ(record.wSetting111, 0xAAAA);
    EXPECT_EQ(record.wSetting9, 4);
}

TEST_F(GetFontSettingTest, AFailedSendSkipsOnlyItsOwnReceive)
{
    port.FailCall(0, QUILLOR_PORT_IO_ERROR); // the prepare of the request for 111
    record.dwValidMask = QUILLOR_VALID_SETTING111 | QUILLOR_VALID_SETTING112;
    EXPECT_EQ(GetFontSetting(engine, &record), QUILLOR_ERR_PORT_IO);
    // The failed prepare drops the write and the read of 111, so the single write and single read
    // seen here both belong to 112.
    EXPECT_EQ(port.Writes(), std::vector<Bytes>{Request(112)});
    EXPECT_EQ(port.CountOf(PortCall::Read), 1u);
    EXPECT_EQ(record.wSetting111, 0xAAAA);
    EXPECT_EQ(record.wSetting112, 2);
}

// The arguments are checked before the first progress report, so not even the opening 0 arrives.
TEST_F(GetFontSettingTest, NullArgumentsReportNothingAndSendNothing)
{
    EXPECT_EQ(GetFontSetting(engine, nullptr), QUILLOR_ERR_NULL_ARGUMENT);
    EXPECT_EQ(GetFontSetting(nullptr, &record), QUILLOR_ERR_NULL_ARGUMENT);
    EXPECT_EQ(GetFontSetting(nullptr, nullptr), QUILLOR_ERR_NULL_ARGUMENT);
    EXPECT_TRUE(progress.percents.empty());
    EXPECT_TRUE(port.Calls().empty());
}

TEST_F(GetFontSettingTest, WithoutCallbackTheOperationIsTheSame)
{
    ASSERT_EQ(UnregisterCallback(engine), QUILLOR_OK);
    record.dwValidMask = QUILLOR_VALID_ALL;
    EXPECT_EQ(GetFontSetting(engine, &record), QUILLOR_OK);
    EXPECT_EQ(record.wSetting8, 3);
    EXPECT_TRUE(progress.percents.empty());
}

// The engine owns the reply and keeps it after the operation returns; Finalize releases both
// blocks.
TEST_F(GetFontSettingTest, TheLastReplyStaysUntilFinalize)
{
    record.dwValidMask = QUILLOR_VALID_SETTING9;
    ASSERT_EQ(GetFontSetting(engine, &record), QUILLOR_OK);
    EXPECT_EQ(RecordingPlatform::LiveBlocks(), 2u); // the engine and its reply
}

} // namespace
} // namespace quillor::test
