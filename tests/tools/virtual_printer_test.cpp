// The virtual printer on its own: its decoder, its model and its in-process
// front, fed the bytes that the library sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Quillor.h"
#include "child_process.h"
#include "decoder.h"
#include "direct_front.h"
#include "page_store.h"
#include "sim_faults.h"
#include "state_file.h"
#include "virtual_printer.h"

namespace quillor::test {
namespace {

using sim::Bytes;
using sim::Command;
using sim::CommandKind;

// Four commands in a row, not one: ESC S, GS T 00, ESC a 00 and ESC ! 00, 11 bytes in all. The
// Initialisation case below expects them as four separate kinds.
const Bytes kInitialize = {0x1B, 0x53, 0x1D, 0x54, 0x00, 0x1B, 0x61, 0x00, 0x1B, 0x21, 0x00};
// The two bytes after GS ( E are a length, low byte first. Here 04 00 covers the function byte 02
// and the three letters OUT, so a change to the text must change the length too.
const Bytes kLeave = {0x1D, 0x28, 0x45, 0x04, 0x00, 0x02, 0x4F, 0x55, 0x54};
const Bytes kCancelKanji = {0x1C, 0x2E};
// Mode 41h ('A') takes one more byte, here 00, while mode 30h stands alone. The decoder table uses
// both forms, so a cut is four bytes or three.
const Bytes kCut = {0x1D, 0x56, 0x41, 0x00};

// Length 02 00 covers function 6 and the setting number, so a request is 7 bytes whatever the
// setting. The busy and partial write tests below count on that size.
Bytes Request(std::uint8_t setting) { return {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, setting}; }

// Joins the parts in the order given, with nothing between them, so that several commands can
// reach the decoder or the printer in a single call.
Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Takes the characters as raw bytes without a terminating zero. A "\n" in the text is therefore
// the byte 0Ah, which the decoder reports as a line feed and not as text.
Bytes Text(const std::string &text) { return Bytes(text.begin(), text.end()); }

// Records what the printer tells.
struct Recorder : sim::PrinterObserver {
    std::vector<Command> commands;
    std::vector<Command> notUnderstood;
    // Keeps only the reasons. Tests count them to see how many times the printer complained, and
    // search them for the setting numbers.
    std::vector<std::string> ignored;
    // Copies, because the page comes by reference and the tests look at it after the call to the
    // printer has returned.
    std::vector<sim::Page> pages;
    int settingsChanges = 0;
    bool dropped = false;

    void OnCommand(const Command &c) override { commands.push_back(c); }
    void OnNotUnderstood(const Command &c) override { notUnderstood.push_back(c); }
    void OnIgnored(const Command &, const std::string &why) override { ignored.push_back(why); }
    void OnSettingsChanged(const sim::SettingsTable &) override { ++settingsChanges; }
    void OnPage(const sim::Page &page) override { pages.push_back(page); }
    void OnDrop() override { dropped = true; }
};

// ---------------------------------------------------------------------------
// Decoder: a table of byte sequences and the commands they are.

struct DecodeCase {
    const char *name;
    Bytes bytes;
    std::vector<CommandKind> kinds;
    // May be shorter than kinds: the test compares only as many parameters as are listed, and an
    // empty list checks none.
    std::vector<std::uint8_t> parameters; // of the commands, in order
    std::string reason;                   // part of the first NotUnderstood reason
};

// GoogleTest finds this overload by argument lookup and uses it to show the parameter of a failed
// case. Without it the message would hold a dump of the struct instead of the case's name.
void PrintTo(const DecodeCase &c, std::ostream *os) { *os << c.name; }

class DecoderTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecoderTable, DecodesWholeInput)
{
    // One body for the whole table: the input goes in with a single Feed, then the kinds, the
    // listed parameters, the bytes and, if given, the reason are compared.
    const DecodeCase &c = GetParam();
    sim::Decoder decoder;
    std::vector<Command> commands = decoder.Feed(c.bytes.data(), c.bytes.size());
    // Each input ends at the end of a command, so no byte may be held back waiting for more.
    EXPECT_FALSE(decoder.HasPending());
    // Stops the test on a mismatch, since the loop below indexes kinds by the number of decoded
    // commands.
    ASSERT_EQ(commands.size(), c.kinds.size());
    Bytes joined;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        EXPECT_EQ(commands[i].kind, c.kinds[i]) << "command " << i;
        if (i < c.parameters.size()) {
            EXPECT_EQ(commands[i].parameter, c.parameters[i]) << "command " << i;
        }
        joined.insert(joined.end(), commands[i].bytes.begin(), commands[i].bytes.end());
    }
    // Every byte belongs to exactly one command, understood or not.
    EXPECT_EQ(joined, c.bytes);
    // An empty reason skips the search. Otherwise a match in any NotUnderstood command is enough,
    // and a command of another kind with the same text does not count.
    if (!c.reason.empty()) {
        bool found = false;
        for (const Command &command : commands) {
            found = found || (command.kind == CommandKind::NotUnderstood &&
                              command.reason.find(c.reason) != std::string::npos);
        }
        EXPECT_TRUE(found) << "no reason containing \"" << c.reason << "\"";
    }
}

// The cases also fix where a refused command ends. ESC 'z' takes two bytes, so the 41h after it is
// text. The GS ( 'K' command is skipped by its length: 02 00 covers 30 31, and the 0Ah behind them
// is a line feed again. In SetValuesWithAPartialItem, length 3 less the function byte leaves two
// bytes, which are not a whole item of three. The last argument turns the case names into test
// names, so they must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Commands, DecoderTable,
    ::testing::Values(
        DecodeCase{"Initialisation",
                   kInitialize,
                   {CommandKind::StandardMode, CommandKind::PrintPosition,
                    CommandKind::Justification, CommandKind::PrintMode},
                   {0, 0, 0, 0},
                   ""},
        DecodeCase{"EnterAndLeave",
                   Concat({kEnter, kLeave}),
                   {CommandKind::EnterUserSetting, CommandKind::LeaveUserSetting},
                   {},
                   ""},
        DecodeCase{"ValueRequest", Request(0x6F), {CommandKind::RequestValue}, {111}, ""},
        DecodeCase{"FontsKanjiCut",
                   Concat({{0x1B, 0x4D, 0x30},
                           {0x1B, 0x4D, 0x31},
                           {0x1B, 0x4D, 0x01},
                           kCancelKanji,
                           kCut,
                           {0x1D, 0x56, 0x30}}),
                   {CommandKind::SelectFont, CommandKind::SelectFont, CommandKind::SelectFont,
                    CommandKind::CancelKanji, CommandKind::Cut, CommandKind::Cut},
                   {0x30, 0x31, 0x01, 0, 'A', 0x30},
                   ""},
        DecodeCase{"PrintModesAndCharacterSets",
                   {0x1B, 0x21, 0x01, 0x1B, 0x25, 0x01, 0x1B, 0x25, 0x00, 0x1B, 0x40},
                   {CommandKind::PrintMode, CommandKind::UserCharacterSet,
                    CommandKind::UserCharacterSet, CommandKind::Reset},
                   {1, 1, 0},
                   ""},
        DecodeCase{
            "TextAndLineFeeds",
            Text("ab\xA0\n\ncd"),
            {CommandKind::Text, CommandKind::LineFeed, CommandKind::LineFeed, CommandKind::Text},
            {},
            ""},
        DecodeCase{"UnknownEscape",
                   {0x1B, 0x7A, 0x41},
                   {CommandKind::NotUnderstood, CommandKind::Text},
                   {},
                   "ESC followed by 'z'"},
        DecodeCase{"FontCIsNotTaken",
                   {0x1B, 0x4D, 0x02},
                   {CommandKind::NotUnderstood},
                   {},
                   "ESC M with parameter 2"},
        DecodeCase{"UnknownFunctionOfTheFamily",
                   {0x1D, 0x28, 0x45, 0x02, 0x00, 0x03, 0x01},
                   {CommandKind::NotUnderstood},
                   {},
                   "function 3"},
        DecodeCase{"SetValuesWithAPartialItem",
                   {0x1D, 0x28, 0x45, 0x03, 0x00, 0x05, 0x08, 0x01},
                   {CommandKind::NotUnderstood},
                   {},
                   "items of 3 bytes"},
        DecodeCase{"EnterWithWrongText",
                   {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4F},
                   {CommandKind::NotUnderstood},
                   {},
                   "\"IN\""},
        DecodeCase{"OtherGsParenCommandIsSkippedWhole",
                   {0x1D, 0x28, 0x4B, 0x02, 0x00, 0x30, 0x31, 0x0A},
                   {CommandKind::NotUnderstood, CommandKind::LineFeed},
                   {},
                   "GS ( followed by 'K'"},
        DecodeCase{"StrayControlByte",
                   {0x0D, 0x0A},
                   {CommandKind::NotUnderstood, CommandKind::LineFeed},
                   {},
                   "control byte 0Dh"},
        DecodeCase{"UnknownCutMode",
                   {0x1D, 0x56, 0x07},
                   {CommandKind::NotUnderstood},
                   {},
                   "GS V with mode 7"}),
    [](const ::testing::TestParamInfo<DecodeCase> &info) { return info.param.name; });

TEST(Decoder, SetValuesCarriesItsItemsLowByteFirst)
{
    // Length 7 is the function byte 5 plus two items of three bytes: a setting and its value, low
    // byte first. 08 02 01 is setting 8 with 0102h (258), and 6F FF FF is setting 111 with 65535,
    // the largest value two bytes hold.
    Bytes bytes = {0x1D, 0x28, 0x45, 0x07, 0x00, 0x05, 0x08, 0x02, 0x01, 0x6F, 0xFF, 0xFF};
    sim::Decoder decoder;
    std::vector<Command> commands = decoder.Feed(bytes.data(), bytes.size());
    ASSERT_EQ(commands.size(), 1u);
    ASSERT_EQ(commands[0].kind, CommandKind::SetValues);
    EXPECT_EQ(commands[0].values, (std::vector<sim::SettingValue>{{8, 0x0102}, {111, 0xFFFF}}));
}

// Whatever the pieces the stream arrives in, the same commands come out.
TEST(Decoder, EverySplitPointGivesTheSameCommands)
{
    // Mixes fixed-length commands, commands with a length field, text and one unknown escape, so
    // that the splits below fall inside every one of these forms.
    Bytes stream = Concat({kInitialize,
                           kEnter,
                           {0x1D, 0x28, 0x45, 0x07, 0x00, 0x05, 0x08, 0x02, 0x01, 0x6F, 0x03, 0x00},
                           kLeave,
                           Request(8),
                           kCancelKanji,
                           {0x1B, 0x4D, 0x31},
                           Text("ab c\n"),
                           kCut,
                           {0x1B, 0x7A}});
    // Turns commands into comparable lines. A split inside "ab c" may give two Text commands,
    // which are folded into one "text:" line; other commands stay one line each, so a lost or
    // doubled one still shows.
    auto describe = [](const std::vector<Command> &commands) {
        std::vector<std::string> lines;
        for (const Command &command : commands) {
            // Text may come in several runs; the bytes of the runs join up.
            if (command.kind == CommandKind::Text && !lines.empty() &&
                lines.back().rfind("text:", 0) == 0) {
                lines.back() += std::string(command.bytes.begin(), command.bytes.end());
            } else if (command.kind == CommandKind::Text) {
                lines.push_back("text:" + std::string(command.bytes.begin(), command.bytes.end()));
            } else {
                lines.push_back(sim::Describe(command));
            }
        }
        return lines;
    };
    sim::Decoder whole;
    std::vector<std::string> expected = describe(whole.Feed(stream.data(), stream.size()));
    // Four from the initialisation, then enter, set values, leave, request, cancel Kanji, font,
    // text, line feed, cut and the unknown escape make 14. This guards the reference itself, which
    // the splits are only compared with.
    ASSERT_EQ(expected.size(), 14u);
    // Runs from 1 to size - 1, so that neither piece is empty. Each split gets a new decoder, so
    // nothing held from the split before can leak in.
    for (std::size_t split = 1; split < stream.size(); ++split) {
        sim::Decoder decoder;
        std::vector<Command> commands = decoder.Feed(stream.data(), split);
        // Must be the same decoder as for the first piece: it holds the start of a command that
        // the split cut in two.
        std::vector<Command> rest = decoder.Feed(stream.data() + split, stream.size() - split);
        commands.insert(commands.end(), rest.begin(), rest.end());
        EXPECT_EQ(describe(commands), expected) << "split at " << split;
        EXPECT_FALSE(decoder.HasPending());
    }
}

TEST(Decoder, AStreamEndingInsideACommandReportsIt)
{
    // Length 3 promises three bytes after the length field, but only the function byte 01 is
    // there. Feed has to wait and return nothing; only Finish can tell that the rest will not
    // come, and it hands back all six bytes as one NotUnderstood command.
    Bytes partial = {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01};
    sim::Decoder decoder;
    EXPECT_TRUE(decoder.Feed(partial.data(), partial.size()).empty());
    std::vector<Command> rest = decoder.Finish();
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].kind, CommandKind::NotUnderstood);
    EXPECT_EQ(rest[0].bytes, partial);
    EXPECT_FALSE(decoder.HasPending());
}

// ---------------------------------------------------------------------------
// The printer model.

class PrinterTest : public ::testing::Test {
protected:
    void Send(const Bytes &bytes) { printer.Receive(bytes.data(), bytes.size()); }
    // Takes all that the printer has waiting and leaves its queue empty, so a second call returns
    // only replies to what was sent in between. With nothing waiting the result is empty.
    Bytes Reply()
    {
        Bytes reply(printer.PendingReply());
        printer.TakeReply(reply.data(), reply.size());
        return reply;
    }
    // The printer reports to log by pointer. Both are members of the fixture, which is new for
    // each test, so counts and page numbers start afresh.
    void SetUp() override { printer.SetObserver(&log); }

    sim::VirtualPrinter printer;
    Recorder log;
};

TEST_F(PrinterTest, AnswersValueRequestsFromItsTable)
{
    Send(Request(111));
    // Spelled out byte by byte once: 37h 27h, the setting in decimal digits, 1Fh, the value in
    // decimal digits, and a closing zero. The other tests build the same form with ValueReply.
    EXPECT_EQ(Reply(), Concat({{0x37, 0x27}, Text("111"), {0x1F}, Text("0"), {0x00}}));
    // Three requests in one Receive give three replies, joined in the order of the requests.
    Send(Concat({Request(112), Request(8), Request(9)}));
    EXPECT_EQ(Reply(),
              Concat({sim::ValueReply(112, 1), sim::ValueReply(8, 2), sim::ValueReply(9, 3)}));
    EXPECT_TRUE(log.notUnderstood.empty());
}

TEST_F(PrinterTest, ARequestForASettingOutsideTheTableGetsNoReply)
{
    Send(Request(200));
    // The host gets silence, not an error reply; the refusal shows only in what the observer is
    // told.
    EXPECT_EQ(printer.PendingReply(), 0u);
    ASSERT_EQ(log.ignored.size(), 1u);
    EXPECT_NE(log.ignored[0].find("setting 200"), std::string::npos);
}

TEST_F(PrinterTest, TakesValuesOnlyInUserSettingMode)
{
    // Two items: 09 00 sets 8 to 9, and 34 12 sets 111 to 1234h. The same bytes are sent twice,
    // first in normal mode and then in user setting mode, so only the mode can make the
    // difference.
    Bytes set = {0x1D, 0x28, 0x45, 0x07, 0x00, 0x05, 0x08, 0x09, 0x00, 0x6F, 0x34, 0x12};
    Send(set);
    EXPECT_EQ(printer.Settings().at(8), 2);
    // The command is refused as a whole: one complaint, although it carries two items.
    EXPECT_EQ(log.ignored.size(), 1u);

    Send(Concat({kInitialize, kEnter}));
    // Entering the mode is acknowledged, and the initialisation before it adds nothing to the
    // reply. Taking the reply here also empties the queue for the check at the end.
    EXPECT_EQ(Reply(), sim::kAcknowledgement);
    EXPECT_TRUE(printer.InUserSettingMode());
    Send(set);
    Send(kLeave);
    EXPECT_FALSE(printer.InUserSettingMode());
    EXPECT_EQ(printer.Settings().at(8), 9);
    EXPECT_EQ(printer.Settings().at(111), 0x1234);
    // The observer is told once for the command and not once per item, and the earlier refused
    // command does not count as a change.
    EXPECT_EQ(log.settingsChanges, 1);
    EXPECT_EQ(printer.PendingReply(), 0u); // set values and leave get no reply
}

TEST_F(PrinterTest, TellsTheSettingsOutsideItsTableOnceAndSetsTheOthers)
{
    // 8 = 5, 200 = 1, 111 = 7, 201 = 2: two settings that the table lacks.
    Bytes set = {0x1D, 0x28, 0x45, 0x0D, 0x00, 0x05, 0x08, 0x05, 0x00,
                 0xC8, 0x01, 0x00, 0x6F, 0x07, 0x00, 0xC9, 0x02, 0x00};
    // The printer stays in user setting mode after this, as no leave is sent; the long command
    // further down relies on it.
    Send(Concat({kEnter, set}));
    ASSERT_EQ(log.ignored.size(), 1u);
    EXPECT_NE(log.ignored[0].find("settings 200, 201 are not in the table"), std::string::npos)
        << log.ignored[0];
    EXPECT_EQ(printer.Settings().at(8), 5);
    EXPECT_EQ(printer.Settings().at(111), 7);
    // An unknown setting is not added to the table by being written.
    EXPECT_EQ(printer.Settings().count(200), 0u);
    ASSERT_FALSE(log.commands.empty());
    // A command that is refused only in part is still reported as a SetValues command, beside the
    // complaint about the items left out.
    EXPECT_EQ(log.commands.back().kind, CommandKind::SetValues);

    // Many of them: still one line, not one per item.
    Bytes many = {0x1D, 0x28, 0x45, 0x00, 0x00, 0x05};
    for (int i = 0; i < 1000; ++i) {
        many.insert(many.end(), {0xC8, 0x00, 0x00});
    }
    // The length is filled in once the size is known, and leaves out the five bytes up to and
    // including the length field. With 1000 items the command has 3006 bytes, so the length is
    // 3001, or 0BB9h, stored as B9 0B.
    many[3] = static_cast<std::uint8_t>((many.size() - 5) & 0xFF);
    many[4] = static_cast<std::uint8_t>((many.size() - 5) >> 8);
    Send(many);
    EXPECT_EQ(log.ignored.size(), 2u);
}

TEST_F(PrinterTest, PrintsLinesOntoPagesThatCutsEnd)
{
    // The second "\n" prints an empty line, which counts as a line of the page, so the four lines
    // are "one", "", "two" and "three". The font changes between lines, which is why the font is
    // checked per line.
    Send(Concat({kInitialize,
                 kCancelKanji,
                 {0x1B, 0x4D, 0x30},
                 Text("one\n\n"),
                 {0x1B, 0x4D, 0x31},
                 Text("two\nthree"),
                 kCut}));
    ASSERT_EQ(log.pages.size(), 1u);
    const sim::Page &page = log.pages[0];
    EXPECT_EQ(page.number, 1u);
    ASSERT_EQ(page.lines.size(), 4u);
    EXPECT_EQ(sim::PageText(page), "one\n\ntwo\nthree\n"); // the cut prints the open line
    EXPECT_EQ(page.lines[0].font, 'A');
    EXPECT_EQ(page.lines[2].font, 'B');
    EXPECT_EQ(page.lines[3].font, 'B');
    EXPECT_FALSE(printer.State().kanji);

    Send(Concat({Text("x"), kCut}));
    ASSERT_EQ(log.pages.size(), 2u);
    // Numbers go on from one cut to the next within the same printer.
    EXPECT_EQ(log.pages[1].number, 2u);
}

// A host that never cuts cannot fill the memory: the page keeps a bounded
// number of lines of bounded length, and the page that no cut ended is gone
// with its connection.
TEST_F(PrinterTest, BoundsThePageAndDropsTheUnfinishedOneWhenTheConnectionEnds)
{
    // 500 lines more than a page keeps. The first line is sent before the loop, which therefore
    // starts at 1 and brings the total to this count.
    const std::size_t lines = sim::VirtualPrinter::kMaxPageLines + 500;
    Send(Text(std::string(sim::VirtualPrinter::kMaxLineBytes * 3, 'w') + "\n"));
    for (std::size_t i = 1; i < lines; ++i) {
        Send(Text("line\n"));
    }
    Send(kCut);
    ASSERT_EQ(log.pages.size(), 1u);
    ASSERT_EQ(log.pages[0].lines.size(), sim::VirtualPrinter::kMaxPageLines);
    EXPECT_EQ(log.pages[0].lines[0].text.size(), sim::VirtualPrinter::kMaxLineBytes);
    // The font is kept per byte of the line, so this list needs the same bound as the text.
    EXPECT_EQ(log.pages[0].lines[0].fonts.size(), sim::VirtualPrinter::kMaxLineBytes);

    // Leaves both a finished line and an open one behind, as the two have to go when the
    // connection ends.
    Send(Text("of the host that went\nhalf a line"));
    printer.EndConnection();
    Send(Concat({Text("next host\n"), kCut}));
    ASSERT_EQ(log.pages.size(), 2u);
    // The dropped page used up no number: the next page that is cut follows directly on the first.
    EXPECT_EQ(log.pages[1].number, 2u);
    EXPECT_EQ(sim::PageText(log.pages[1]), "next host\n");
}

TEST_F(PrinterTest, PrintPositionCommandClearsTheOpenLine)
{
    // GS T 00 arrives while "lost" is still an open line. It throws that text away instead of
    // printing it, and the text after it starts a new line.
    Send(Concat({Text("lost"), {0x1D, 0x54, 0x00}, Text("kept\n"), kCut}));
    ASSERT_EQ(log.pages.size(), 1u);
    EXPECT_EQ(sim::PageText(log.pages[0]), "kept\n");
}

TEST_F(PrinterTest, ShowsHighBytesWithCodePage437Glyphs)
{
    EXPECT_EQ(sim::GlyphOf(0x41), "A");
    EXPECT_EQ(sim::GlyphOf(0x7F), "\u2302");
    EXPECT_EQ(sim::GlyphOf(0x80), "\u00C7");
    EXPECT_EQ(sim::GlyphOf(0xB0), "\u2591");
    EXPECT_EQ(sim::GlyphOf(0xE1), "\u00DF");
    EXPECT_EQ(sim::GlyphOf(0xFE), "\u25A0");
}

TEST_F(PrinterTest, ReportsWhatItDoesNotUnderstandAndGoesOn)
{
    // The request follows the unknown escape in the same call. Its reply shows that only the two
    // bytes of the escape were given up and that decoding resumed right behind them.
    Send(Concat({{0x1B, 0x7A}, Request(9)}));
    ASSERT_EQ(log.notUnderstood.size(), 1u);
    EXPECT_EQ(log.notUnderstood[0].bytes, (Bytes{0x1B, 0x7A}));
    EXPECT_EQ(printer.NotUnderstoodCount(), 1u);
    EXPECT_EQ(Reply(), sim::ValueReply(9, 3));
}

// ---------------------------------------------------------------------------
// Faults, through the in-process front as a port sees them.

struct FrontFixture {
    // Faults are fixed when the printer is built, so a test of another fault needs another
    // fixture. The front is built from the printer, and members are built in the order they are
    // declared, so printer has to stay declared before front.
    explicit FrontFixture(sim::Faults faults) : printer(faults), front(printer)
    {
        printer.SetObserver(&log);
    }
    std::uint32_t Write(const Bytes &bytes, std::uint32_t &count)
    {
        return front.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &count);
    }
    // Replaces out with what a single read gave, at most 128 bytes. The count starts at zero, so a
    // read that delivers nothing leaves out empty and not with the bytes of an earlier reply.
    std::uint32_t Read(Bytes &out)
    {
        std::uint8_t buffer[128];
        std::uint32_t count = 0;
        std::uint32_t status = front.Read(buffer, sizeof buffer, &count);
        out.assign(buffer, buffer + count);
        return status;
    }
    sim::VirtualPrinter printer;
    sim::DirectFront front;
    Recorder log;
};

TEST(DirectFront, BusyAnswersTakeNothingThenWritesGoThrough)
{
    FrontFixture f(With("busy", "2"));
    // Starts at a value that no write here can give, so the zero below shows that a busy answer
    // sets the count.
    std::uint32_t count = 99;
    EXPECT_EQ(f.Write(Request(8), count), QUILLOR_PORT_BUSY);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(f.Write(Request(8), count), QUILLOR_PORT_BUSY);
    EXPECT_EQ(f.Write(Request(8), count), QUILLOR_PORT_OK);
    EXPECT_EQ(count, 7u);
    Bytes reply;
    EXPECT_EQ(f.Read(reply), QUILLOR_PORT_OK);
    // A single reply, though the request was offered three times.
    EXPECT_EQ(reply, sim::ValueReply(8, 2)); // the busy writes reached nothing
}

TEST(DirectFront, PartialWritesTakeAtMostTheLimit)
{
    FrontFixture f(With("partial", "3"));
    Bytes request = Request(9);
    std::uint32_t count = 0;
    std::size_t at = 0;
    int writes = 0;
    while (at < request.size()) {
        // Offers again all that is left, as a port's caller does after a short write. With a limit
        // of 3 the 7 bytes go as 3, 3 and 1, hence three writes.
        Bytes rest(request.begin() + static_cast<long>(at), request.end());
        ASSERT_EQ(f.Write(rest, count), QUILLOR_PORT_OK);
        EXPECT_LE(count, 3u);
        at += count;
        ++writes;
    }
    EXPECT_EQ(writes, 3);
    Bytes reply;
    EXPECT_EQ(f.Read(reply), QUILLOR_PORT_OK);
    EXPECT_EQ(reply, sim::ValueReply(9, 3));
}

TEST(DirectFront, NoReplyLeavesReadsTimingOut)
{
    FrontFixture f(With("no-reply"));
    std::uint32_t count = 0;
    f.Write(kEnter, count);
    f.Write(Request(111), count);
    Bytes reply;
    // One read after two commands is enough: it would have returned the acknowledgement of the
    // enter if only the value's reply were held back.
    EXPECT_EQ(f.Read(reply), QUILLOR_PORT_TIMEOUT);
    EXPECT_TRUE(reply.empty());
    EXPECT_TRUE(f.printer.InUserSettingMode()); // the mode is entered all the same
}

TEST(DirectFront, ReplyFaultsChangeTheReply)
{
    std::uint32_t count = 0;
    Bytes reply;
    {
        FrontFixture f(With("other-setting"));
        f.Write(Request(111), count);
        f.Read(reply);
        // Asked for setting 111, the printer answers with a well-formed reply for 112 and that
        // setting's own value.
        EXPECT_EQ(reply, sim::ValueReply(112, 1));
    }
    {
        FrontFixture f(With("garbled"));
        f.Write(Request(111), count);
        f.Read(reply);
        // The garbled reply has 20h where the separator 1Fh belongs; the digits and the closing
        // zero are as usual.
        EXPECT_EQ(reply, (Bytes{0x37, 0x27, '1', '1', '1', 0x20, '0', 0x00}));
    }
    {
        FrontFixture f(With("no-ack"));
        f.Write(kEnter, count);
        f.Read(reply);
        // A refusal is sent in place of the acknowledgement, and unlike with no-reply the printer
        // stays in normal mode.
        EXPECT_EQ(reply, (Bytes{0x15, 0x00}));
        EXPECT_FALSE(f.printer.InUserSettingMode());
    }
}

TEST(DirectFront, DropClosesTheConnectionWhenTheNextCommandBegins)
{
    FrontFixture f(With("drop-after", "1"));
    std::uint32_t count = 0;
    // With drop-after=1 the first command is carried out and its reply can still be read. The
    // connection goes only when the second begins, and that write takes no byte.
    EXPECT_EQ(f.Write(Request(111), count), QUILLOR_PORT_OK);
    Bytes reply;
    EXPECT_EQ(f.Read(reply), QUILLOR_PORT_OK);
    EXPECT_EQ(f.Write(Request(112), count), QUILLOR_PORT_CLOSED);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(f.log.dropped);
    // The drop lasts: preparing the port and reading from it report it closed too, with no new
    // command sent.
    EXPECT_EQ(f.front.Prepare(), QUILLOR_PORT_CLOSED);
    EXPECT_EQ(f.Read(reply), QUILLOR_PORT_CLOSED);
}

TEST(Faults, RejectsUnknownNamesAndBadValues)
{
    sim::Faults faults;
    // SetFault returns an empty string on success and a message otherwise, as SaveState, LoadState
    // and the page store do below. busy needs a count that is not negative, partial needs at least
    // 1, and garbled takes no value.
    EXPECT_NE(sim::SetFault(faults, "sleepy", ""), "");
    EXPECT_NE(sim::SetFault(faults, "busy", ""), "");
    EXPECT_NE(sim::SetFault(faults, "busy", "-1"), "");
    EXPECT_NE(sim::SetFault(faults, "partial", "0"), "");
    EXPECT_NE(sim::SetFault(faults, "garbled", "1"), "");
    // One object goes through all the refused calls, so this shows that none of them left a fault
    // half set.
    EXPECT_FALSE(faults.Any());
    // Zero is a real setting here and not the same as no fault: it is accepted and appears in the
    // description.
    EXPECT_EQ(sim::SetFault(faults, "drop-after", "0"), "");
    EXPECT_EQ(sim::DescribeFaults(faults), "drop-after=0");
}

// ---------------------------------------------------------------------------
// State file and page directory.

TEST(StateFile, SettingsSurviveASaveAndLoad)
{
    TempDir dir;
    sim::SettingsTable table = sim::DefaultSettings();
    table[111] = 65535;
    table[9] = 7;
    ASSERT_EQ(sim::SaveState(dir.File("state.json"), table), "");
    // Starts from the defaults, which differ from the saved table in settings 111 and 9, so the
    // comparison holds only if both were read from the file. 65535 is the top of the range.
    sim::SettingsTable loaded = sim::DefaultSettings();
    ASSERT_EQ(sim::LoadState(dir.File("state.json"), loaded), "");
    EXPECT_EQ(loaded, table);
}

TEST(StateFile, AMissingFileKeepsTheDefaults)
{
    TempDir dir;
    sim::SettingsTable table = sim::DefaultSettings();
    // A file that is not there is no error, so a first run can start without one.
    EXPECT_EQ(sim::LoadState(dir.File("none.json"), table), "");
    EXPECT_EQ(table, sim::DefaultSettings());
}

TEST(StateFile, RefusesBadFilesAndChangesNothing)
{
    TempDir dir;
    // Covers text that is not JSON, JSON that is not an object, values above and below the range,
    // a setting the table lacks, and a name that is no number. The last one also has a valid 111,
    // so a loader that stored values as it went would change the table before it failed.
    const char *const kBad[] = {
        "{not json",
        "[1, 2]",
        "{\"settings\": {\"111\": 70000}}",
        "{\"settings\": {\"111\": -1}}",
        "{\"settings\": {\"7\": 1}}",
        "{\"settings\": {\"111\": 5, \"abc\": 1}}",
    };
    for (const char *text : kBad) {
        WriteFile(dir.File("bad.json"), text);
        sim::SettingsTable table = sim::DefaultSettings();
        EXPECT_NE(sim::LoadState(dir.File("bad.json"), table), "") << text;
        EXPECT_EQ(table, sim::DefaultSettings()) << text;
    }
}

TEST(PageStore, NumbersPagesOnAfterThoseAlreadyThere)
{
    TempDir dir;
    // The gap before 7 matters: the next number follows the highest page present, not the count of
    // files, so no existing page is overwritten.
    WriteFile(dir.File("page-0007.txt"), "old\n");
    sim::PageStore store;
    ASSERT_EQ(store.Open(dir.Path()), "");
    sim::Page page;
    // The page is given no number here; the file's name comes from what the store found in the
    // folder when it was opened.
    page.lines.push_back({Text("hello"), 'A'});
    std::string path;
    ASSERT_EQ(store.Write(page, path), "");
    EXPECT_EQ(path, dir.File("page-0008.txt"));
    // The line was stored without a line end, and the text form adds one.
    EXPECT_EQ(ReadFile(path), "hello\n");
}

} // namespace
} // namespace quillor::test
