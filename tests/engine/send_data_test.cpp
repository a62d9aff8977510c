/*
 * Drives SendData with scripted port answers and recorded sleeps to check how a 7-byte command is
 * written. The port is prepared once, then each write offers all bytes not yet taken until none
 * are left. A busy answer, or a successful one that takes nothing, leads to a pause and another
 * try, within a limit for each kind; other errors end the send at once. The port table is checked
 * again before each write, so a change made by the host during a send is noticed. The caller's
 * count is written only on success.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "support/fake_port.h"
#include "support/recording_platform.h"
#include "engine/tarvel_engine.h"

namespace quillor {
namespace {

using test::Bytes;
using test::FakePort;
using test::PortCall;
using test::RecordingPlatform;
using test::WriteAnswer;

constexpr std::uint32_t kOk = QUILLOR_PORT_OK;
constexpr std::uint32_t kBusy = QUILLOR_PORT_BUSY;
// A marker that no send of this command can report, so a count that was left alone can be told
// from one that was written.
constexpr std::uint32_t kUnchanged = 0xDEADBEEFu;

// The literal 7 in Send, Same and the script test is this length; change them together.
const Bytes kCommand = {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, 0x6F};

class SendDataTest : public test::PlatformTest {
protected:
    FakePort port;
    CTarvelEngine engine{&port.Table()};
    std::uint32_t count = kUnchanged;

    std::int32_t Send() { return engine.SendData(kCommand.data(), 7, &count); }
};

// One scripted send of the 7-byte command.
struct SendCase {
    std::string name;
    // May be longer than needed: StalledWritesAreBounded queues 100 answers, of which six are
    // used.
    std::vector<WriteAnswer> answers;
    std::int32_t result;
    // Each write's (offset into the command, length offered).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;
    // Number of sleeps between writes; the script test expects each to be 500.
    std::size_t pauses;
};

void PrintTo(const SendCase &c, std::ostream *os) { *os << c.name; }

// The number is what the port claims to have taken. It may be less than offered, zero, or more
// than was offered.
WriteAnswer Ok(std::uint32_t accepted) { return {kOk, accepted}; }
WriteAnswer Busy(std::uint32_t accepted) { return {kBusy, accepted}; }

std::vector<WriteAnswer> Repeat(WriteAnswer answer, int times)
{
    return std::vector<WriteAnswer>(static_cast<std::size_t>(times), answer);
}

// Each part is a list, so a single answer needs its own braces, as in Join({Repeat(Busy(0), 5),
// {Ok(7)}}).
std::vector<WriteAnswer> Join(std::initializer_list<std::vector<WriteAnswer>> parts)
{
    std::vector<WriteAnswer> all;
    for (const auto &part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Expected writes that get no further: each offers everything from offset to the end, so Same(3,
// 6) is six times {3, 4}.
std::vector<std::pair<std::uint32_t, std::uint32_t>> Same(std::uint32_t offset, int times)
{
    return std::vector<std::pair<std::uint32_t, std::uint32_t>>(static_cast<std::size_t>(times),
                                                                {offset, 7 - offset});
}

class SendDataScriptTest : public SendDataTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(SendDataScriptTest, WritesRetriesAndWaitsAsScripted)
{
    const SendCase &c = GetParam();
    for (const WriteAnswer &answer : c.answers) {
        port.QueueWrite(answer);
    }

    EXPECT_EQ(Send(), c.result);

    // Retries must not prepare the port again. As an ASSERT it also makes sure that there is a
    // first call for the next line to look at.
    ASSERT_EQ(port.CountOf(PortCall::Prepare), 1u);
    EXPECT_EQ(port.Calls().front().kind, PortCall::Prepare);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;
    for (const auto &call : port.Calls()) {
        if (call.kind == PortCall::Write) {
            // The offset follows from the size because a write offers the whole rest: a size of 4
            // means that 3 bytes were already taken. The comparison with the command's tail below
            // catches a pointer that did not move along with the size.
            const std::uint32_t offset = 7 - call.size;
            writes.emplace_back(offset, call.size);
            EXPECT_EQ(call.countOnEntry, 0u);
            EXPECT_EQ(call.timeout, -1);
            EXPECT_EQ(Bytes(kCommand.begin() + offset, kCommand.end()), call.offered);
        }
    }
    EXPECT_EQ(writes, c.writes);
    EXPECT_EQ(RecordingPlatform::Sleeps(), std::vector<std::uint32_t>(c.pauses, 500u));
    // Success reports exactly 7, even when the port claimed 1000 bytes; a failed send leaves the
    // marker, even if part of the command went out.
    EXPECT_EQ(count, c.result == QUILLOR_OK ? 7u : kUnchanged);
}

// The sixth busy answer in a row fails without another wait, so six writes have five pauses. Empty
// writes have a separate count that busy answers do not reset: in
// EmptyWritesBetweenBusyAnswersAreStillBounded they are writes 1, 3, 5, 7, 9 and 11, so the
// eleventh fails after 10 pauses, although the busy count never gets past 1.
INSTANTIATE_TEST_SUITE_P(
    Scripts, SendDataScriptTest,
    ::testing::Values(
        SendCase{"AllAtOnce", {Ok(7)}, 1, {{0, 7}}, 0},
        SendCase{"PartialThenRestAtOnce", {Ok(3), Ok(4)}, 1, {{0, 7}, {3, 4}}, 0},
        SendCase{"InThreePieces", {Ok(1), Ok(2), Ok(4)}, 1, {{0, 7}, {1, 6}, {3, 4}}, 0},
        SendCase{"BusyThenAll", {Busy(0), Ok(7)}, 1, {{0, 7}, {0, 7}}, 1},
        SendCase{"BusyTakingPartWaitsThenSendsTheRest", {Busy(2), Ok(5)}, 1, {{0, 7}, {2, 5}}, 1},
        SendCase{"BusyTakingEverythingSucceedsWithoutWait", {Busy(7)}, 1, {{0, 7}}, 0},
        SendCase{"SixBusyInARowFail", Repeat(Busy(0), 6), -50, Same(0, 6), 5},
        SendCase{"FiveBusyThenSuccess", Join({Repeat(Busy(0), 5), {Ok(7)}}), 1, Same(0, 6), 5},
        SendCase{"BusyCounterRestartsAfterProgress",
                 Join({Repeat(Busy(0), 5), {Ok(3)}, Repeat(Busy(0), 5), {Ok(4)}}), 1,
                 [] {
                     // Six writes at offset 0, five busy and one that takes 3 bytes, then six at
                     // offset 3 that go the same way. Five waits in each half make the 10 pauses.
                     auto w = Same(0, 6);
                     auto rest = Same(3, 6);
                     w.insert(w.end(), rest.begin(), rest.end());
                     return w;
                 }(),
                 10},
        // A busy answer that takes bytes does not restart the counter.
        SendCase{"BusyWithProgressStillCounts",
                 Join({Repeat(Busy(1), 5), Repeat(Busy(0), 1)}),
                 -50,
                 {{0, 7}, {1, 6}, {2, 5}, {3, 4}, {4, 3}, {5, 2}},
                 5},
        SendCase{"WriteTimeout", {{QUILLOR_PORT_TIMEOUT, 0u}}, -64, {{0, 7}}, 0},
        SendCase{"WriteOutOfMemory", {{QUILLOR_PORT_NO_MEMORY, 0u}}, -45, {{0, 7}}, 0},
        SendCase{"WriteIoError", {{QUILLOR_PORT_IO_ERROR, 0u}}, -60, {{0, 7}}, 0},
        SendCase{"WriteUnknownStatus", {{0x12345678u, 0u}}, -9999, {{0, 7}}, 0},
        SendCase{
            "ErrorAfterPartialWrite", {Ok(3), {QUILLOR_PORT_CLOSED, 0u}}, -60, {{0, 7}, {3, 4}}, 0},
        // A write that answers 0 but takes nothing is treated as busy, so a
        // port that never takes anything cannot keep a send going for ever.
        SendCase{"StalledWritesAreBounded", Repeat(Ok(0), 100), -50, Same(0, 6), 5},
        SendCase{"StalledThenAll", {Ok(0), Ok(7)}, 1, {{0, 7}, {0, 7}}, 1},
        // A status-0 answer restarts the busy count even when it takes
        // nothing; writes that take nothing have a bound of their own.
        SendCase{"FiveBusyThenAnEmptyWriteThenAll",
                 Join({Repeat(Busy(0), 5), {Ok(0)}, {Ok(7)}}), 1, Same(0, 7), 6},
        SendCase{"EmptyWriteRestartsTheBusyCount",
                 Join({Repeat(Busy(0), 5), {Ok(0)}, Repeat(Busy(0), 5), {Ok(7)}}), 1, Same(0, 12),
                 11},
        SendCase{"EmptyWritesBetweenBusyAnswersAreStillBounded",
                 Join({{Ok(0), Busy(0)}, {Ok(0), Busy(0)}, {Ok(0), Busy(0)}, {Ok(0), Busy(0)},
                       {Ok(0), Busy(0)}, {Ok(0)}}),
                 -50, Same(0, 11), 10},
        SendCase{"FiveEmptyWritesThenAll", Join({Repeat(Ok(0), 5), {Ok(7)}}), 1, Same(0, 6), 5},
        // A write that takes a byte restarts the count of empty writes.
        SendCase{"EmptyWriteCountRestartsAfterProgress",
                 Join({Repeat(Ok(0), 5), {Ok(3)}, Repeat(Ok(0), 5), {Ok(4)}}), 1,
                 [] {
                     // The same writes as in the busy case above, here with empty successful
                     // answers in place of the busy ones.
                     auto w = Same(0, 6);
                     auto rest = Same(3, 6);
                     w.insert(w.end(), rest.begin(), rest.end());
                     return w;
                 }(),
                 10},
        SendCase{"SixEmptyWritesAfterProgressFail", Join({{Ok(3)}, Repeat(Ok(0), 6)}), -50,
                 [] {
                     // One write takes 3 bytes, then six take nothing. The sixth of those fails
                     // without a wait, which leaves five pauses.
                     auto w = Same(0, 1);
                     auto rest = Same(3, 6);
                     w.insert(w.end(), rest.begin(), rest.end());
                     return w;
                 }(),
                 5},
        // A port that claims more than it was given took everything.
        SendCase{"OverReportedCountEndsTheSend", {Ok(3), Ok(1000)}, 1, {{0, 7}, {3, 4}}, 0},
        SendCase{"OverReportedBusyCountEndsTheSend", {Busy(0xFFFFFFFFu)}, 1, {{0, 7}}, 0}),
    [](const ::testing::TestParamInfo<SendCase> &info) { return info.param.name; });

TEST_F(SendDataTest, MissingArgumentsCallNoPortFunction)
{
    std::uint32_t local = 0;
    // Data, length and count are each wrong in one call while the other two are valid, so every
    // check is tested by itself.
    EXPECT_EQ(engine.SendData(nullptr, 7, &local), -9998);
    EXPECT_EQ(engine.SendData(kCommand.data(), 0, &local), -9998);
    EXPECT_EQ(engine.SendData(kCommand.data(), 7, nullptr), -9998);
    EXPECT_TRUE(port.Calls().empty());
}

TEST_F(SendDataTest, EngineWithoutPortTableCallsNothing)
{
    // No table at all counts as a missing argument, -9998, while a table whose port is not open
    // gives -9999.
    CTarvelEngine orphan{nullptr};
    EXPECT_EQ(orphan.SendData(kCommand.data(), 7, &count), -9998);
    EXPECT_EQ(orphan.ReceiveResponse(), -9998);
    EXPECT_TRUE(port.Calls().empty());
}

TEST_F(SendDataTest, ClosedPortCallsNothing)
{
    // A null hPort marks the port as not open; this is noticed before the prepare call.
    port.Table().hPort = nullptr;
    EXPECT_EQ(Send(), -9999);
    EXPECT_TRUE(port.Calls().empty());
}

TEST_F(SendDataTest, MissingPortFunctionIsRefusedBeforeAnyCall)
{
    // The write function is checked before the prepare call, so a port is not prepared for a send
    // that cannot write.
    port.Table().pfnWrite = nullptr;
    EXPECT_EQ(Send(), -9998);
    EXPECT_TRUE(port.Calls().empty());
}

struct PrepareCase {
    std::uint32_t status;
    std::int32_t result;
};

void PrintTo(const PrepareCase &c, std::ostream *os) { *os << std::hex << c.status; }

class SendDataPrepareTest : public SendDataTest,
                            public ::testing::WithParamInterface<PrepareCase> {};

// A busy prepare fails at once with -50, whereas a busy write is tried again after a pause; hence
// no sleep may be recorded here.
TEST_P(SendDataPrepareTest, FailedPrepareWritesNothingAndNeverWaits)
{
    port.QueuePrepare(GetParam().status);
    EXPECT_EQ(Send(), GetParam().result);
    EXPECT_EQ(port.CountOf(PortCall::Write), 0u);
    EXPECT_TRUE(RecordingPlatform::Sleeps().empty());
    EXPECT_EQ(count, kUnchanged);
}

// The last status, 0x42, is not a known one and gives the same -9999 as a port that is not open.
INSTANTIATE_TEST_SUITE_P(Statuses, SendDataPrepareTest,
                         ::testing::Values(PrepareCase{QUILLOR_PORT_IO_ERROR, -60},
                                           PrepareCase{QUILLOR_PORT_BUSY, -50},
                                           PrepareCase{QUILLOR_PORT_TIMEOUT, -64},
                                           PrepareCase{QUILLOR_PORT_NOT_OPEN, -9999},
                                           PrepareCase{0x42u, -9999}));

// The host changes its table while a write of the send runs: the port is
// closed, or the write function is cleared (also with the port left open).
struct TableChangeCase {
    const char *name;
    // Answer of the first write. None of the cases takes all 7 bytes, so a second write would
    // always be due.
    WriteAnswer first;
    bool closePort;
    bool clearWrite;
    std::int32_t result;
};

void PrintTo(const TableChangeCase &c, std::ostream *os) { *os << c.name; }

class SendDataTableChangeTest : public SendDataTest,
                                public ::testing::WithParamInterface<TableChangeCase> {};

TEST_P(SendDataTableChangeTest, IsSeenBeforeTheNextWrite)
{
    const TableChangeCase &c = GetParam();
    port.QueueWrite(c.first);
    // Call 0 is the prepare, call 1 the first write.
    port.BeforeCall(1, [this, &c] {
        // Runs as the first write starts. That write still gives its queued answer, so the change
        // can only be noticed by the check before the second write.
        if (c.closePort) {
            port.Table().hPort = nullptr;
        }
        if (c.clearWrite) {
            port.Table().pfnWrite = nullptr;
        }
    });
    EXPECT_EQ(Send(), c.result);
    // The one write is the one during which the table changed; a second would have used a closed
    // port or a null function.
    EXPECT_EQ(port.CountOf(PortCall::Write), 1u);
    // The bytes that the first write took are not reported, since the send as a whole failed.
    EXPECT_EQ(count, kUnchanged);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SendDataTableChangeTest,
    ::testing::Values(TableChangeCase{"ClosedAfterPartialWrite", Ok(3), true, false, -9999},
                      TableChangeCase{"ClosedAfterBusyAnswer", Busy(0), true, false, -9999},
                      TableChangeCase{"WriteClearedAfterPartialWrite", Ok(3), false, true, -9998},
                      TableChangeCase{"WriteClearedAfterBusyAnswer", Busy(2), false, true, -9998},
                      TableChangeCase{"WriteClearedAfterEmptyWrite", Ok(0), false, true, -9998},
                      // A port that is not open is reported first.
                      TableChangeCase{"BothChanged", Ok(3), true, true, -9999}),
    [](const ::testing::TestParamInfo<TableChangeCase> &info) { return info.param.name; });

} // namespace
} // namespace quillor
