/*
 * Checks TestPrint, which sends an initialisation, a command that cancels Kanji mode, a character
 * chart for each chosen font, a cut and a second initialisation. A chart travels as one write
 * together with its font selection, and a line feed separates the two charts when both are chosen.
 * The expected chart is built here independently and compared byte for byte; further tests check
 * its size and cells. The operation reads nothing, stops at the first failure and, unlike
 * SetFontSetting, reports no closing 100 after one.
 */
#include <string>

#include "support/operation_fixture.h"
#include "engine/tarvel_engine.h"

namespace quillor::test {
namespace {

// The chart as a person would lay it out: a header of column digits, an empty
// line, then for each low digit a row label and the 14 characters, each
// behind a space.
Bytes ExpectedChart()
{
    const char *digits = "0123456789abcdef";
    // Two blanks stand above the row label and the space behind it, so the column digits line up
    // with the characters.
    std::string text = "  ";
    // Columns start at 2 because codes below 0x20 are control codes, which the printer could act
    // on instead of printing.
    for (int high = 2; high < 16; ++high) {
        text += ' ';
        text += digits[high];
    }
    text += "\n\n";
    for (int low = 0; low < 16; ++low) {
        text += digits[low];
        text += ' ';
        for (int high = 2; high < 16; ++high) {
            text += ' ';
            // The high digit picks the column and the low digit the row: 4 and 1 give 4 * 16 + 1 =
            // 65, the letter A. Codes above 127 may turn negative as char, but converting to Bytes
            // restores them, so 0xFF stays 0xFF.
            text += static_cast<char>(high * 16 + low);
        }
        text += '\n';
    }
    return Bytes(text.begin(), text.end());
}

// The header is 2 + 28 + 2 = 32 bytes and each row 2 + 28 + 1 = 31, so the chart is 32 + 16 * 31 =
// 528 bytes and the block, with its three font bytes, 531.
Bytes FontBlock(std::uint8_t font) { return Concat({{0x1B, 0x4D, font}, ExpectedChart()}); }

class TestPrintTest : public OperationTest {};

struct FontCase {
    const char *name;
    TestPrintOptions options;
    std::vector<Bytes> writes;
};

void PrintTo(const FontCase &c, std::ostream *os) { *os << c.name; }

class TestPrintFontTest : public TestPrintTest, public ::testing::WithParamInterface<FontCase> {};

TEST_P(TestPrintFontTest, SendsTheStepsInOrderAndReadsNothing)
{
    TestPrintOptions options = GetParam().options;
    EXPECT_EQ(TestPrint(engine, &options), QUILLOR_OK);
    EXPECT_EQ(port.Writes(), GetParam().writes);
    EXPECT_EQ(port.CountOf(PortCall::Read), 0u);
    EXPECT_EQ(port.CountOf(PortCall::Prepare), GetParam().writes.size());
    // The reports do not depend on the fonts chosen: a skipped chart still passes its 20 to 50 or
    // 50 to 90 step.
    EXPECT_EQ(progress.percents, (Percents{0, 10, 20, 50, 90, 100}));
}

const Bytes kFontA = FontBlock(0x30);
const Bytes kFontB = FontBlock(0x31);

// The line feed appears only between two charts, so a single font of either kind goes without. Any
// non-zero option counts as chosen, including -1.
INSTANTIATE_TEST_SUITE_P(
    Fonts, TestPrintFontTest,
    ::testing::Values(
        FontCase{"Neither", {0, 0}, {kInitialize, kCancelKanji, kCut, kInitialize}},
        FontCase{"OnlyA", {1, 0}, {kInitialize, kCancelKanji, kFontA, kCut, kInitialize}},
        FontCase{
            "OnlyBWithoutLineFeed", {0, 1}, {kInitialize, kCancelKanji, kFontB, kCut, kInitialize}},
        FontCase{"Both",
                 {1, 1},
                 {kInitialize, kCancelKanji, kFontA, kLineFeed, kFontB, kCut, kInitialize}},
        FontCase{"AnyNonZeroIsYes",
                 {2, -1},
                 {kInitialize, kCancelKanji, kFontA, kLineFeed, kFontB, kCut, kInitialize}}),
    [](const ::testing::TestParamInfo<FontCase> &info) { return info.param.name; });

TEST_F(TestPrintTest, ByteCountsOfBothAndNeither)
{
    TestPrintOptions both{1, 1};
    ASSERT_EQ(TestPrint(engine, &both), QUILLOR_OK);
    // 11 + 2 + 531 + 1 + 531 + 4 + 11 = 1091: initialisation, cancel, font A, line feed, font B,
    // cut, initialisation.
    EXPECT_EQ(port.Written().size(), 1091u);
    // The port keeps the calls of both prints, so the second is summed from this index on: 11 + 2
    // + 4 + 11 = 28.
    const std::size_t afterBoth = port.Calls().size();
    TestPrintOptions neither{0, 0};
    ASSERT_EQ(TestPrint(engine, &neither), QUILLOR_OK);
    std::size_t bytes = 0;
    for (std::size_t i = afterBoth; i < port.Calls().size(); ++i) {
        bytes += port.Calls()[i].accepted.size();
    }
    EXPECT_EQ(bytes, 28u);
}

TEST_F(TestPrintTest, TheChartHoldsEveryCodeOnceAndEighteenLineFeeds)
{
    TestPrintOptions options{1, 0};
    ASSERT_EQ(TestPrint(engine, &options), QUILLOR_OK);
    const Bytes block = port.Writes()[2];
    ASSERT_EQ(block.size(), 531u);
    // Drops the three font selection bytes, one of which, 0x1B, would fail the check for control
    // codes below.
    const Bytes chart(block.begin() + 3, block.end());
    std::size_t lineFeeds = 0;
    for (std::uint8_t byte : chart) {
        lineFeeds += byte == 0x0A ? 1 : 0;
        EXPECT_TRUE(byte == 0x0A || byte >= 0x20) << int(byte);
    }
    // Two end the header and its empty line, and 16 end the rows.
    EXPECT_EQ(lineFeeds, 18u);
    // Cells: rows start at 32 + 31 * r; cell h of a row at 2 + 2 * (h - 2) + 1.
    std::vector<int> seen(256, 0);
    for (int r = 0; r < 16; ++r) {
        for (int h = 2; h < 16; ++h) {
            // Counts cells by position, so the blanks between them are not taken for code 0x20.
            // The first cell is at index 35 and the last, for 0xFF, at 32 + 465 + 2 + 26 + 1 =
            // 526, just before the final line feed.
            ++seen[chart[static_cast<std::size_t>(32 + 31 * r + 2 + 2 * (h - 2) + 1)]];
        }
    }
    // 16 rows of 14 cells make 224, exactly the number of codes from 0x20 to 0xFF, so one hit each
    // leaves no gap and no repeat.
    for (int code = 0x20; code <= 0xFF; ++code) {
        EXPECT_EQ(seen[static_cast<std::size_t>(code)], 1) << code;
    }
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 7),
              (Bytes{0x1B, 0x4D, 0x30, 0x20, 0x20, 0x20, 0x32}));
    EXPECT_EQ(Bytes(block.end() - 5, block.end()), (Bytes{0x20, 0xEF, 0x20, 0xFF, 0x0A}));
}

struct PrintFailureCase {
    const char *name;
    TestPrintOptions options;
    std::size_t failingWrite; // 0-based among the write calls
    std::uint32_t status;
    std::int32_t result;
    Percents percents;
};

void PrintTo(const PrintFailureCase &c, std::ostream *os) { *os << c.name; }

class TestPrintFailureTest : public TestPrintTest,
                             public ::testing::WithParamInterface<PrintFailureCase> {};

TEST_P(TestPrintFailureTest, NothingIsSentAfterTheFailingStep)
{
    const PrintFailureCase &c = GetParam();
    // Every send is a prepare then a write, so write k is call 2k + 1.
    port.FailCall(2 * c.failingWrite + 1, c.status);
    TestPrintOptions options = c.options;
    EXPECT_EQ(TestPrint(engine, &options), c.result);
    EXPECT_EQ(port.CountOf(PortCall::Write), c.failingWrite + 1);
    // Calls 0 to 2k + 1 make 2k + 2 in all: a failing line feed, write 3, is call 7 and the eighth
    // and last.
    EXPECT_EQ(port.Calls().size(), 2 * c.failingWrite + 2);
    EXPECT_EQ(progress.percents, c.percents);
}

// The write index depends on the fonts: font B's chart is write 4 after font A and the line feed,
// but write 2 on its own. Its progress still shows 50, because the skipped font A step has been
// reported.
INSTANTIATE_TEST_SUITE_P(
    Steps, TestPrintFailureTest,
    ::testing::Values(
        PrintFailureCase{"FirstInitialization", {1, 1}, 0, QUILLOR_PORT_IO_ERROR, -60, {0}},
        PrintFailureCase{"CancelKanji", {1, 1}, 1, QUILLOR_PORT_TIMEOUT, -64, {0, 10}},
        PrintFailureCase{"FontAChart", {1, 1}, 2, QUILLOR_PORT_CLOSED, -60, {0, 10, 20}},
        PrintFailureCase{"LineFeed", {1, 1}, 3, QUILLOR_PORT_DEVICE_ERROR_9, -50, {0, 10, 20, 50}},
        PrintFailureCase{"FontBChart", {1, 1}, 4, QUILLOR_PORT_NO_MEMORY, -45, {0, 10, 20, 50}},
        PrintFailureCase{"FontBChartAlone", {0, 1}, 2, QUILLOR_PORT_IO_ERROR, -60, {0, 10, 20, 50}},
        PrintFailureCase{"Cut", {1, 1}, 5, QUILLOR_PORT_IO_ERROR, -60, {0, 10, 20, 50, 90}},
        PrintFailureCase{
            "ClosingInitialization", {0, 0}, 3, 0x8000000Bu, -9999, {0, 10, 20, 50, 90}}),
    [](const ::testing::TestParamInfo<PrintFailureCase> &info) { return info.param.name; });

TEST_F(TestPrintTest, NullArgumentsReportNothingAndSendNothing)
{
    TestPrintOptions options{1, 1};
    EXPECT_EQ(TestPrint(engine, nullptr), QUILLOR_ERR_NULL_ARGUMENT);
    EXPECT_EQ(TestPrint(nullptr, &options), QUILLOR_ERR_NULL_ARGUMENT);
    EXPECT_EQ(TestPrint(nullptr, nullptr), QUILLOR_ERR_NULL_ARGUMENT);
    EXPECT_TRUE(progress.percents.empty());
    EXPECT_TRUE(port.Calls().empty());
}

TEST_F(TestPrintTest, AllocationFailureOfAChartBlock)
{
    // 1: first initialisation, 2: FS ., 3: the font A block.
    RecordingPlatform::FailAllocation(3);
    TestPrintOptions options{1, 1};
    EXPECT_EQ(TestPrint(engine, &options), QUILLOR_ERR_NO_MEMORY);
    // Chart blocks are allocated when their turn comes, so the two earlier commands have already
    // gone out.
    EXPECT_EQ(port.CountOf(PortCall::Write), 2u);
    EXPECT_EQ(progress.percents, (Percents{0, 10, 20}));
}

TEST_F(TestPrintTest, DoesNotTouchTheLastReply)
{
    port.QueueReply({0x37, 0x20, 0x00});
    auto *core = reinterpret_cast<CTarvelEngine *>(engine);
    ASSERT_EQ(core->ReceiveResponse(), QUILLOR_OK);
    TestPrintOptions options{1, 1};
    ASSERT_EQ(TestPrint(engine, &options), QUILLOR_OK);
    // The print receives nothing, so the three-byte reply taken in before it is still the engine's
    // current one.
    EXPECT_EQ(core->ResponseLength(), 3u);
}

} // namespace
} // namespace quillor::test
