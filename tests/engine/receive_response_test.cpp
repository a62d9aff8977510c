/*
 * Runs ReceiveResponse against scripted port reads and checks how chunks of up to 128 bytes are
 * joined into one reply. A reply ends with a chunk whose last byte is zero, a timeout that still
 * delivers bytes, an empty successful read, or the sixteenth read. If no byte has arrived by then,
 * the result is -64. The table cases compare result, number of reads and buffer after one receive;
 * the single tests cover leftovers of an earlier reply, a closed or incomplete port table and
 * failed allocations.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/fake_port.h"
#include "support/recording_platform.h"
#include "engine/tarvel_engine.h"

namespace quillor {
namespace {

using test::Bytes;
using test::FakePort;
using test::PortCall;
using test::ReadAnswer;
using test::RecordingPlatform;

constexpr std::uint32_t kPortOk = QUILLOR_PORT_OK;
constexpr std::uint32_t kTimeout = QUILLOR_PORT_TIMEOUT;

Bytes Fill(std::size_t n, std::uint8_t value) { return Bytes(n, value); }

Bytes Response(const CBaseEngine &engine)
{
    // Without a reply the pointer is null and the length 0, which gives an empty range and so an
    // empty Bytes.
    return Bytes(engine.Response(), engine.Response() + engine.ResponseLength());
}

struct ReceiveCase {
    std::string name;
    // May hold more answers than are used: twenty queued timeouts with 16 expected reads show that
    // the engine stops by itself.
    std::vector<ReadAnswer> answers;
    std::int32_t result;
    std::size_t reads;
    Bytes reply; // what the reply buffer holds afterwards
};

void PrintTo(const ReceiveCase &c, std::ostream *os) { *os << c.name; }

class ReceiveResponseTest : public test::PlatformTest {
protected:
    FakePort port;
    CTarvelEngine engine{&port.Table()};
};

class ReceiveScriptTest : public ReceiveResponseTest,
                          public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(ReceiveScriptTest, CollectsTheReplyAsScripted)
{
    const ReceiveCase &c = GetParam();
    for (const ReadAnswer &answer : c.answers) {
        port.QueueRead(answer);
    }

    EXPECT_EQ(engine.ReceiveResponse(), c.result);

    EXPECT_EQ(port.CountOf(PortCall::Read), c.reads);
    for (const auto &call : port.Calls()) {
        // Every read offers the full chunk, however much has already arrived. The count is zero on
        // entry, so the count of an earlier read cannot be mistaken for new bytes.
        EXPECT_EQ(call.size, 128u);
        EXPECT_EQ(call.countOnEntry, 0u);
        EXPECT_EQ(call.timeout, -1);
    }
    // Compared after failures too: a read error or an impossible count leaves the bytes of the
    // earlier chunks in the buffer.
    EXPECT_EQ(Response(engine), c.reply);
    // The null pointer and the zero length must go together, so a caller may test either one.
    EXPECT_EQ(engine.Response() == nullptr, engine.ResponseLength() == 0);
}

std::vector<ReadAnswer> Many(ReadAnswer answer, int times)
{
    return std::vector<ReadAnswer>(static_cast<std::size_t>(times), answer);
}

// Only the last byte of a chunk can end the reply: 0x31 0x00 0x31 has a zero in the middle, so a
// third read follows. Chunks that never end in zero stop at the limit, 16 reads of 128 bytes,
// which makes 2048 bytes and still counts as success.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ReceiveScriptTest,
    ::testing::Values(
        ReceiveCase{
            "AcknowledgementInOneRead", {{kPortOk, {0x37, 0x20, 0x00}}}, 1, 1, {0x37, 0x20, 0x00}},
        ReceiveCase{
            "TimeoutThenReply", {{kTimeout, {}}, {kPortOk, {0x41, 0x00}}}, 1, 2, {0x41, 0x00}},
        ReceiveCase{"SixteenTimeoutsGiveNoReply", Many({kTimeout, {}}, 20), -64, 16, {}},
        ReceiveCase{"EmptyFirstReadEndsAtOnce", {{kPortOk, {}}}, -64, 1, {}},
        ReceiveCase{
            "TimeoutAfterBytesEndsTheReply", {{kTimeout, {1, 2, 3, 4, 5}}}, 1, 1, {1, 2, 3, 4, 5}},
        ReceiveCase{
            "ReadsOnUntilAChunkEndsInNul",
            {{kPortOk, {0x37, 0x27}}, {kPortOk, {0x31, 0x00, 0x31}}, {kPortOk, {0x1F, 0x00}}},
            1,
            3,
            {0x37, 0x27, 0x31, 0x00, 0x31, 0x1F, 0x00}},
        ReceiveCase{"BytesBehindTheNulOfAChunkAreKept",
                    {{kPortOk, {0x00, 0x99, 0x00}}},
                    1,
                    1,
                    {0x00, 0x99, 0x00}},
        ReceiveCase{"EmptyReadAfterBytesEndsTheReply", {{kPortOk, {7}}, {kPortOk, {}}}, 1, 2, {7}},
        ReceiveCase{"FullChunksStopAfterSixteenReads", Many({kPortOk, Fill(128, 0x41)}, 20), 1, 16,
                    Fill(2048, 0x41)},
        ReceiveCase{"TimeoutsThenBytesThenTimeout",
                    {{kTimeout, {}}, {kTimeout, {}}, {kPortOk, {5}}, {kTimeout, {6}}},
                    1,
                    4,
                    {5, 6}},
        ReceiveCase{"ReadErrorAfterAChunkKeepsItUntilTheNextReceive",
                    {{kPortOk, {1, 2}}, {QUILLOR_PORT_IO_ERROR, {}}},
                    -60,
                    2,
                    {1, 2}},
        ReceiveCase{"BusyReadFailsAtOnce", {{QUILLOR_PORT_BUSY, {}}}, -50, 1, {}},
        ReceiveCase{"UnknownReadStatus", {{0x8000000Bu, {}}}, -9999, 1, {}},
        // A count above the capacity is never trusted, and nothing beyond the
        // chunk is copied.
        ReceiveCase{"OverReportedCountFails", {{kPortOk, Fill(128, 0x41), 129u}}, -9999, 1, {}},
        ReceiveCase{"HugeCountAfterAChunkFails",
                    {{kPortOk, {1}}, {kTimeout, {}, 0xFFFFFFFFu}},
                    -9999,
                    2,
                    {1}}),
    [](const ::testing::TestParamInfo<ReceiveCase> &info) { return info.param.name; });

TEST_F(ReceiveResponseTest, EveryReceiveDiscardsThePreviousReplyFirst)
{
    port.QueueReply({0x37, 0x20, 0x00});
    ASSERT_EQ(engine.ReceiveResponse(), 1);
    // The new receive fails on its first read, so anything left in the buffer could only come from
    // the old reply.
    port.QueueRead({QUILLOR_PORT_IO_ERROR, {}});
    EXPECT_EQ(engine.ReceiveResponse(), -60);
    EXPECT_EQ(engine.Response(), nullptr);
    EXPECT_EQ(engine.ResponseLength(), 0u);
}

TEST_F(ReceiveResponseTest, MissingReadFunctionStillDiscardsThePreviousReply)
{
    port.QueueReply({0x37, 0x20, 0x00});
    ASSERT_EQ(engine.ReceiveResponse(), 1);
    // The old reply has to go before the table is checked, or the refused call would leave stale
    // bytes that look like an answer.
    port.Table().pfnRead = nullptr;
    EXPECT_EQ(engine.ReceiveResponse(), -9998);
    EXPECT_EQ(engine.Response(), nullptr);
    EXPECT_EQ(engine.ResponseLength(), 0u);
}

TEST_F(ReceiveResponseTest, ClosedPortReadsNothing)
{
    port.Table().hPort = nullptr;
    EXPECT_EQ(engine.ReceiveResponse(), -9999);
    EXPECT_TRUE(port.Calls().empty());
}

TEST_F(ReceiveResponseTest, PortClosedWhileWaitingStopsBeforeTheNextRead)
{
    port.QueueRead({kTimeout, {}});
    // Closes the port as the first read starts. That read still answers with its timeout, which
    // would normally lead to another read, so the port has to be checked again before each one.
    port.BeforeCall(0, [this] { port.Table().hPort = nullptr; });
    EXPECT_EQ(engine.ReceiveResponse(), -9999);
    EXPECT_EQ(port.CountOf(PortCall::Read), 1u);
}

TEST_F(ReceiveResponseTest, ChunkAllocationFailureReadsNothing)
{
    // The first allocation is the chunk buffer, which is needed before the port is read.
    RecordingPlatform::FailAllocation(1);
    EXPECT_EQ(engine.ReceiveResponse(), -45);
    EXPECT_TRUE(port.Calls().empty());
}

TEST_F(ReceiveResponseTest, GrowthFailureLeavesTheReplyEmpty)
{
    // This chunk does not end in zero, so a second read follows and the reply has to grow again.
    // When that fails, the bytes 1 and 2 already stored are dropped as well, unlike after a read
    // error.
    port.QueueRead({kPortOk, {1, 2}});
    port.QueueRead({kPortOk, {3, 0}});
    // The chunk, the first growth, then the second growth fails.
    RecordingPlatform::FailAllocation(3);
    EXPECT_EQ(engine.ReceiveResponse(), -45);
    // Proves that the third allocation was really requested and that the scripted failure took
    // place.
    EXPECT_TRUE(RecordingPlatform::FailureReached());
    EXPECT_EQ(engine.Response(), nullptr);
    EXPECT_EQ(engine.ResponseLength(), 0u);
    EXPECT_EQ(port.CountOf(PortCall::Read), 2u);
}

} // namespace
} // namespace quillor
