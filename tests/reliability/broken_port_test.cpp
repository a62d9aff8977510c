// Ports that break their contract: every operation still ends, reads and
// writes nothing out of bounds (the sanitizer builds check that) and gives a
// documented result.
#include <functional>

#include "support/operation_fixture.h"

namespace quillor::test {
namespace {

Bytes Fill(std::size_t n, std::uint8_t byte) { return Bytes(n, byte); }

struct BrokenPortCase {
    const char *name;
    std::function<void(FakePort &)> breakPort;
    std::function<std::int32_t(QuillorHandle)> run;
    std::int32_t result;
    std::size_t maxCalls; // every operation ends within this many port calls
};

void PrintTo(const BrokenPortCase &c, std::ostream *os) { *os << c.name; }

// Gives the same answer to every read, whatever command went before it, so no retry can reach a
// good reply.
void AnswerEveryRead(FakePort &port, ReadAnswer answer)
{
    // Captured by value, because the reads happen after this function has returned.
    port.SetResponder([answer](const Bytes &) { return answer; });
}

// Unlike the responder for reads, the answers form a finite queue, so times must exceed the writes
// that the operation can make.
void AnswerEveryWrite(FakePort &port, WriteAnswer answer, int times)
{
    for (int i = 0; i < times; ++i) {
        port.QueueWrite(answer);
    }
}

class BrokenPortTest : public OperationTest,
                       public ::testing::WithParamInterface<BrokenPortCase> {};

TEST_P(BrokenPortTest, EndsWithADocumentedResult)
{
    GetParam().breakPort(port);
    EXPECT_EQ(GetParam().run(engine), GetParam().result);
    EXPECT_LE(port.Calls().size(), GetParam().maxCalls);
    EXPECT_EQ(progress.percents.front(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, BrokenPortTest,
    ::testing::Values(
        BrokenPortCase{"ReadCountBeyondCapacity",
                       [](FakePort &port) {
                           // The read of each value ends at its first bad count, and the other
                           // values are still tried: 4 * (prepare, write, read) = 12 calls.
                           AnswerEveryRead(port, {QUILLOR_PORT_OK, Fill(128, 0x37), 4096u});
                       },
                       ReadAll, QUILLOR_ERR_PORT, 12},
        BrokenPortCase{"AcknowledgementCountBeyondCapacity",
                       [](FakePort &port) {
                           // One more than the 128 bytes a read can deliver, the smallest count
                           // that must be refused.
                           AnswerEveryRead(port, {QUILLOR_PORT_OK, {0x37, 0x20, 0x00}, 129u});
                       },
                       WriteAll, QUILLOR_ERR_PORT, 5},
        BrokenPortCase{"WriteCountBeyondLength",
                       [](FakePort &port) {
                           // An excessive count is taken as the whole command written, so nothing
                           // is sent again: 7 commands * (prepare, write) = 14 calls.
                           AnswerEveryWrite(port, {QUILLOR_PORT_OK, 0xFFFFFFFFu}, 20);
                       },
                       PrintBoth, QUILLOR_OK, 14},
        BrokenPortCase{"WritesThatNeverTakeAByte",
                       [](FakePort &port) {
                           // The first command already fails: one prepare, the first write and
                           // five retries make 7 calls.
                           AnswerEveryWrite(port, {QUILLOR_PORT_OK, 0u}, 1000);
                       },
                       PrintBoth, QUILLOR_ERR_DEVICE, 7},
        BrokenPortCase{"EndlessBusy",
                       [](FakePort &port) {
                           AnswerEveryWrite(port, {QUILLOR_PORT_BUSY, 0u}, 1000);
                       },
                       WriteAll, QUILLOR_ERR_DEVICE, 7},
        BrokenPortCase{"EndlessTimeouts",
                       [](FakePort &port) {
                           // An empty timeout is read again, up to 16 reads for each of the four
                           // values.
                           AnswerEveryRead(port, {QUILLOR_PORT_TIMEOUT, {}});
                       },
                       ReadAll, QUILLOR_ERR_TIMEOUT, 4 * (2 + 16)},
        BrokenPortCase{"RepliesOfTheMaximumLength",
                       [](FakePort &port) {
                           AnswerEveryRead(port, {QUILLOR_PORT_OK, Fill(128, 0x41)});
                       },
                       ReadAll, QUILLOR_ERR_MALFORMED_REPLY, 4 * (2 + 16)},
        BrokenPortCase{"MaximumLengthAcknowledgementWithoutNul",
                       [](FakePort &port) {
                           // Without a NUL the reads run to their limit: two sends of 2 calls,
                           // then 16 reads. For an acknowledgement this is a device error, where a
                           // value reply would be malformed.
                           AnswerEveryRead(port, {QUILLOR_PORT_OK, Fill(128, 0x37)});
                       },
                       WriteAll, QUILLOR_ERR_DEVICE, 4 + 16}),
    [](const ::testing::TestParamInfo<BrokenPortCase> &info) { return info.param.name; });

TEST_F(BrokenPortTest, AGoodReplyAtTheStartOfAMaximumLengthReplyIsRead)
{
    Bytes chunk = FakePrinter::ValueReply(9, 1234);
    // The reply's own NUL now lies inside the chunk, not at its end, so it does not stop the
    // reading.
    chunk.resize(128, 0x41); // garbage behind it fills every chunk to the end
    AnswerEveryRead(port, {QUILLOR_PORT_OK, chunk});
    // One value only, so that all the reads counted below belong to a single reply.
    FontSetting record{0, 0, 0, 0, QUILLOR_VALID_SETTING9};
    EXPECT_EQ(GetFontSetting(engine, &record), QUILLOR_OK);
    EXPECT_EQ(record.wSetting9, 1234);
    EXPECT_EQ(port.CountOf(PortCall::Read), 16u); // 2048 bytes, read to the limit
}

} // namespace
} // namespace quillor::test
