// The virtual printer's server in process: the rules of one connection (the
// stream front, on a clock of the test's) and the bounds of its log.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "server_log.h"
#include "stream_front.h"
#include "sim_faults.h"
#include "text.h"
#include "virtual_printer.h"

namespace quillor::test {
namespace {

using sim::Bytes;
using sim::StreamEnd;
using sim::StreamFront;

// Bytes 4 and 5 are the length of what follows, low byte first: 02 00 counts the 06 and the 111.
// The printer answers it with sim::ValueReply(111, 0), so a front that receives it has a reply to
// send.
const Bytes kRequest111 = {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, 111};

// ---------------------------------------------------------------------------
// The stream front: when a connection ends, on a clock in milliseconds.

struct FrontCase {
    const char *name;
    sim::Faults faults;
    // The idle timeout, then the hold limit, both in milliseconds. An idle timeout of 0 sets no
    // deadline, as the cases with {0, 300} check.
    sim::StreamOptions options;
    // Acts on the front; returns nothing: the end is checked after.
    std::function<void(StreamFront &)> run;
    bool ended;
    // Compared only when ended is true. A case that expects the connection to last names here the
    // end that its last tick stops short of.
    StreamEnd end; // when ended
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const FrontCase &c, std::ostream *os) { *os << c.name; }

class StreamFrontRules : public ::testing::TestWithParam<FrontCase> {};

// Runs one case on a fresh printer and a front whose connection starts at time 0, so the times in
// the cases count from the connection's start.
TEST_P(StreamFrontRules, EndsWhenTheRuleSaysAndNotBefore)
{
    const FrontCase &c = GetParam();
    sim::VirtualPrinter printer(c.faults);
    StreamFront front(printer, c.options, 0);
    c.run(front);
    ASSERT_EQ(front.Ended(), c.ended);
    if (c.ended) {
        EXPECT_EQ(front.End(), c.end);
        // A connection that is over must leave no deadline, even with another host waiting, or a
        // loop that sleeps until the next deadline would keep waking for it.
        EXPECT_EQ(front.NextDeadline(true), -1);
    }
}

// Hands over bytes as if they were read at time at. No real time passes, so a case can test the
// millisecond before a limit and the limit itself.
void Send(StreamFront &front, const Bytes &bytes, std::int64_t at)
{
    front.Receive(bytes.data(), bytes.size(), at);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, StreamFrontRules,
    ::testing::Values(FrontCase{"IdleJustBeforeTheTimeout",
                                {},
                                {100, 0},
                                [](StreamFront &f) {
                                    Send(f, {0x0A}, 50);
                                    // The byte at 50 restarts the idle time: 50 + 100 = 150. The
                                    // tick at 149 is the last one that must not end the
                                    // connection.
                                    EXPECT_EQ(f.NextDeadline(false), 150);
                                    f.Tick(149, false);
                                },
                                false,
                                StreamEnd::Idle},
                      FrontCase{"IdleAtTheTimeoutCountedFromTheLastByte",
                                {},
                                {100, 0},
                                [](StreamFront &f) {
                                    Send(f, {0x0A}, 50);
                                    // The limit itself counts as reached: idle for exactly 100 ms
                                    // ends the connection.
                                    f.Tick(150, false);
                                },
                                true,
                                StreamEnd::Idle},
                      FrontCase{"PastTheHoldLimitWithNobodyWaiting",
                                {},
                                {0, 300},
                                [](StreamFront &f) {
                                    EXPECT_EQ(f.NextDeadline(false), -1);
                                    // The hold limit yields a deadline only while another host
                                    // waits. The same front gives -1 without one and 300 with one,
                                    // and even a tick at 5000 leaves the connection open when
                                    // nobody waits.
                                    EXPECT_EQ(f.NextDeadline(true), 300);
                                    f.Tick(5000, false);
                                },
                                false,
                                StreamEnd::HeldTooLong},
                      FrontCase{"PastTheHoldLimitWhileAnotherHostWaits",
                                {},
                                {0, 300},
                                [](StreamFront &f) {
                                    Send(f, {0x0A}, 250); // bytes do not reset the hold limit
                                    f.Tick(299, true);
                                    EXPECT_FALSE(f.Ended());
                                    f.Tick(300, true);
                                },
                                true,
                                StreamEnd::HeldTooLong},
                      FrontCase{"BusyHoldsOffInputThenTheIdleTimeoutCountsFromItsEnd",
                                With("busy", "2"),
                                {100, 0},
                                [](StreamFront &f) {
                                    EXPECT_FALSE(f.WantsInput());
                                    // Two busy writes make two pauses in a row. The ticks below
                                    // put their end at 1000, so one pause is 500 ms.
                                    EXPECT_EQ(f.NextDeadline(false), 2 * StreamFront::kBusyPauseMs);
                                    f.Tick(999, false);
                                    EXPECT_FALSE(f.WantsInput());
                                    f.Tick(1000, false);
                                    EXPECT_TRUE(f.WantsInput());
                                    // Idle time starts when the hold-off ends, not when the
                                    // connection did: 1000 + 100 = 1100, so 1099 is still in time.
                                    // Counted from 0, the connection would have ended at 100,
                                    // while the printer itself refused input.
                                    f.Tick(1099, false);
                                },
                                false,
                                StreamEnd::Idle},
                      FrontCase{"DropAfterZeroEndsBeforeAnyInput",
                                With("drop-after", "0"),
                                {},
                                [](StreamFront &f) { EXPECT_FALSE(f.WantsInput()); },
                                true,
                                StreamEnd::Dropped},
                      FrontCase{"DropAfterZeroWithBusyEndsWhenTheHoldOffIsOver",
                                [] {
                                    // With sets one fault by name, so the second is set on the
                                    // result. The one busy write delays the drop by a single
                                    // pause, to 500.
                                    sim::Faults faults = With("drop-after", "0");
                                    faults.busyWrites = 1;
                                    return faults;
                                }(),
                                {},
                                [](StreamFront &f) {
                                    f.Tick(499, false);
                                    EXPECT_FALSE(f.Ended());
                                    f.Tick(500, false);
                                },
                                true,
                                StreamEnd::Dropped},
                      FrontCase{"AReplyTheHostTakesNothingOfStalls",
                                {},
                                {100, 0}, // the idle timeout does not count while a reply waits
                                [](StreamFront &f) {
                                    Send(f, kRequest111, 10);
                                    // Input is held off until the reply has gone, and the deadline
                                    // becomes that of the stalled reply, not the idle one at 110.
                                    EXPECT_FALSE(f.WantsInput());
                                    EXPECT_EQ(f.NextDeadline(false),
                                              10 + StreamFront::kReplyStallMs);
                                    // Taking even a part of the reply restarts the stall time, so
                                    // the deadline moves from 10 + kReplyStallMs to 4000 +
                                    // kReplyStallMs. A slow host is kept, and only one that takes
                                    // nothing for the whole span fails.
                                    f.Sent(3, 4000); // progress
                                    f.Tick(4000 + StreamFront::kReplyStallMs - 1, false);
                                    EXPECT_FALSE(f.Ended());
                                    f.Tick(4000 + StreamFront::kReplyStallMs, false);
                                },
                                true,
                                StreamEnd::Failed},
                      FrontCase{"HostClosed",
                                {},
                                {},
                                [](StreamFront &f) { f.HostClosed(); },
                                true,
                                StreamEnd::HostClosed}),
    [](const ::testing::TestParamInfo<FrontCase> &info) { return info.param.name; });

// Two requests in one read must give both replies, in order, as one run of unsent bytes. Sent then
// removes from the front of that run only what the host took.
TEST(StreamFront, RepliesAreHandedOverWholeAndInputWaitsForThem)
{
    sim::VirtualPrinter printer;
    StreamFront front(printer, {}, 0);
    Bytes two = kRequest111;
    two.insert(two.end(), kRequest111.begin(), kRequest111.end());
    Send(front, two, 1);
    Bytes expected = sim::ValueReply(111, 0);
    expected.insert(expected.end(), expected.begin(), expected.end());
    ASSERT_EQ(front.UnsentSize(), expected.size());
    EXPECT_EQ(Bytes(front.Unsent(), front.Unsent() + front.UnsentSize()), expected);
    // This third request must leave no trace: the unsent bytes below are still those of the first
    // two, and nothing is left once they are sent. A caller therefore has to ask WantsInput before
    // it reads, or bytes are lost.
    Send(front, kRequest111, 2); // not taken while a reply is unsent
    front.Sent(5, 3);
    EXPECT_EQ(Bytes(front.Unsent(), front.Unsent() + front.UnsentSize()),
              Bytes(expected.begin() + 5, expected.end()));
    front.Sent(front.UnsentSize(), 4);
    EXPECT_TRUE(front.WantsInput());
    EXPECT_EQ(front.UnsentSize(), 0u);
}

TEST(StreamFront, PartialReadsAndTheEndOfAConnection)
{
    sim::VirtualPrinter printer(With("partial", "3"));
    StreamFront front(printer, {}, 0);
    // The fault limits what the caller is told to read at once. Receive itself still takes the
    // longer pieces passed to it below.
    EXPECT_EQ(front.ReadSize(), 3u);
    Send(front, kEnter, 1);
    // The reply to kEnter has to be gone first, since the front takes no input while a reply is
    // unsent and the text would be dropped.
    front.Sent(front.UnsentSize(), 2);
    const Bytes text = {'h', 'a', 'l', 'f'};
    Send(front, text, 3);
    front.HostClosed();
    EXPECT_EQ(front.Finish(),
              "the host closed the connection; the printer is left in user setting mode");
    // The page that no cut ended went with the connection.
    sim::StreamFront next(printer, {}, 10);
    // The last four bytes are the cut that ends the page. Without them no page would reach the
    // observer.
    const Bytes line = {'n', 'e', 'x', 't', '\n', 0x1D, 0x56, 0x41, 0x00};
    struct Pages : sim::PrinterObserver {
        std::vector<std::string> texts;
        void OnPage(const sim::Page &page) override { texts.push_back(sim::PageText(page)); }
    } pages;
    // Both fronts share this printer, so text left over from the first connection would show up as
    // "halfnext" in the page seen here.
    printer.AddObserver(pages);
    Send(next, line, 11);
    ASSERT_EQ(pages.texts.size(), 1u);
    EXPECT_EQ(pages.texts[0], "next\n");
}

// ---------------------------------------------------------------------------
// The log: repeats collapsed, a connection's rate bounded, lines capped.

std::int64_t g_now = 0;
// Given to the log as its clock, so a test moves the log's time by assigning g_now.
std::int64_t TestClock() { return g_now; }

class LogBounds : public ::testing::Test {
protected:
    void SetUp() override
    {
        // g_now outlives each test, so the time an earlier test left must be cleared.
        g_now = 0;
        file = std::tmpfile();
        ASSERT_NE(file, nullptr);
    }
    void TearDown() override { std::fclose(file); }
    // Returns the whole log so far and may be called again between writes. The flush brings
    // buffered output into the file before it is read. Reading on to the end of file leaves the
    // position there, so later lines are appended, and C allows a write straight after a read only
    // in that case or after a repositioning.
    std::string Written()
    {
        std::fflush(file);
        std::string text;
        std::rewind(file);
        // An int, so that EOF stays distinct from a byte of FFh.
        for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
            text += static_cast<char>(c);
        }
        return text;
    }
    // Each byte alone is a control byte not understood.
    static void Feed(sim::VirtualPrinter &printer, const Bytes &bytes)
    {
        for (std::uint8_t byte : bytes) {
            printer.Receive(&byte, 1);
        }
    }
    // How many things the log tells of: a plain line one, a collapsed or
    // left-out line the count it names.
    static std::size_t Told(const std::string &log)
    {
        std::size_t told = 0;
        for (const std::string &line : Lines(log)) {
            std::size_t more = line.find(" more time");
            std::size_t notLogged = line.find("not logged: ");
            // The counted forms are tested first because a collapsed line also contains "not
            // understood" and would otherwise count as one. 12 is the length of "not logged: ",
            // and stoul stops at the first character that is no digit.
            if (notLogged != std::string::npos) {
                told += std::stoul(line.substr(notLogged + 12));
            } else if (more != std::string::npos) {
                // The count stands in the last parenthesis of the line, as in "(1000 more times)".
                // An earlier one may belong to the prefix, as in "printer 3 (9102): ".
                told += std::stoul(line.substr(line.rfind('(') + 1));
            } else if (Contains(line, "not understood")) {
                ++told;
            }
        }
        return told;
    }

    std::FILE *file = nullptr;
};

TEST_F(LogBounds, RepeatsAreCountedAndWrittenAtLeastOnceASecond)
{
    sim::ServerLog log(file, false, "", TestClock);
    sim::VirtualPrinter printer;
    printer.AddObserver(log);
    log.StartConnection();
    Feed(printer, Bytes(1000, 0x01));
    g_now = 1000;
    // The first of the 1000 bytes at time 0 is written and 999 are held back. The first byte of
    // this batch comes a second later and brings out the count, 999 + 1 = 1000. The other 499 wait
    // until a different message, that of 02h, forces them out.
    Feed(printer, Bytes(500, 0x01));
    Feed(printer, {0x02});
    Feed(printer, Bytes(3, 0x01));
    // Ending the connection writes the count still held, here the last 2 of the 3 bytes.
    log.EndConnection();
    EXPECT_EQ(
        Written(),
        "quillor-printer-sim: not understood: control byte 01h is no command of this printer [01]\n"
        "quillor-printer-sim: not understood: control byte 01h is no command of this printer [01] "
        "(1000 more "
        "times)\n"
        "quillor-printer-sim: not understood: control byte 01h is no command of this printer [01] "
        "(499 more "
        "times)\n"
        "quillor-printer-sim: not understood: control byte 02h is no command of this printer [02]\n"
        "quillor-printer-sim: not understood: control byte 01h is no command of this printer [01]\n"
        "quillor-printer-sim: not understood: control byte 01h is no command of this printer [01] "
        "(2 more "
        "times)\n");
    // 1 + 1000 + 499 + 1 + 1 + 2 = 1504, the number of bytes fed: collapsing loses none.
    EXPECT_EQ(Told(Written()), 1504u);
}

TEST_F(LogBounds, AConnectionGetsABurstThenSoManyLinesASecondAndTheRestIsCounted)
{
    sim::ServerLog log(file, false, "printer 3 (9102): ", TestClock);
    sim::VirtualPrinter printer;
    printer.AddObserver(log);
    log.StartConnection();
    Bytes alternating;
    for (int i = 0; i < 100000; ++i) {
        // Cycles through 01h to 04h, so no message repeats the one before and only the rate limit
        // can hold lines back.
        alternating.push_back(static_cast<std::uint8_t>(1 + i % 4));
    }
    Feed(printer, alternating);
    g_now = 1000; // a second later: kLinesPerSecond more
    Feed(printer, alternating);
    log.EndConnection();
    log.Line("connection ended"); // the server's own lines are always written
    std::string written = Written();
    // The 3 are the two "not logged" lines, one for each batch, and the server's own line.
    EXPECT_EQ(CountLines(written),
              static_cast<int>(sim::ServerLog::kBurstLines + sim::ServerLog::kLinesPerSecond + 3));
    EXPECT_EQ(Told(written), 200000u);
    // The first batch writes its burst of 200 lines and leaves out 100000 - 200 = 99800. The
    // second writes 20 and leaves out 99980, and all four numbers add up to the 200000 checked
    // above.
    EXPECT_TRUE(Contains(written, "printer 3 (9102): not logged: 99800 more lines of this "
                                  "connection (at most 20 a second are kept)\n"))
        << written.substr(written.size() - 400);
    EXPECT_TRUE(Contains(written, "connection ended\n"));
    // A new connection gets its own burst.
    log.StartConnection();
    // The clock has not moved, so it is StartConnection that renews the allowance. The two bytes
    // differ, so each gets a line.
    Feed(printer, {0x01, 0x02});
    EXPECT_EQ(CountLines(Written()), CountLines(written) + 2);
}

TEST_F(LogBounds, ALongCommandIsToldInOneShortLine)
{
    sim::ServerLog log(file, false, "", TestClock);
    sim::VirtualPrinter printer;
    printer.AddObserver(log);
    Bytes command = {0x1D, 0x28, 0x4B, 0xFF, 0xFF};
    // The length FF FF announces 65535 more bytes. With all of them present the command is
    // complete, 5 + 65535 = 65540 bytes, the size the log line names.
    command.resize(command.size() + 0xFFFF, 0x41);
    printer.Receive(command.data(), command.size());
    // Set values of many items: the first are named, then their number.
    Bytes set = {0x1D, 0x28, 0x45, 0x00, 0x00, 0x05};
    for (int i = 0; i < 1000; ++i) {
        set.insert(set.end(), {0x08, 0x01, 0x00});
    }
    // The length is known only now: 3006 bytes less the 5 before the counted part give 3001, or
    // 0BB9h, stored as B9 then 0B.
    set[3] = static_cast<std::uint8_t>((set.size() - 5) & 0xFF);
    set[4] = static_cast<std::uint8_t>((set.size() - 5) >> 8);
    printer.Receive(kEnter.data(), kEnter.size());
    printer.Receive(set.data(), set.size());
    std::vector<std::string> lines = Lines(Written());
    // One line for the long command and one for the set command. Entering user setting mode is not
    // logged here.
    ASSERT_EQ(lines.size(), 2u) << Written();
    EXPECT_TRUE(Contains(lines[0], "GS ( followed by 'K'")) << lines[0];
    EXPECT_TRUE(Contains(lines[0], "[1D 28 4B FF FF 41")) << lines[0];
    EXPECT_TRUE(Contains(lines[0], " ...] (65540 bytes)")) << lines[0];
    EXPECT_TRUE(Contains(lines[1], "... (1000 items) [1D 28 45")) << lines[1];
    for (const std::string &line : lines) {
        EXPECT_LE(line.size(), sim::ServerLog::kMaxLineBytes + 40);
    }
    // Only the log line is shortened, not the command: each item sets 8 to 01 00, low byte first,
    // which is 1.
    EXPECT_EQ(printer.Settings().at(8), 1);
}

} // namespace
} // namespace quillor::test
