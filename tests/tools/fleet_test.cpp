// The parts of quillor fleet in process: the inventory's two forms, the
// per-printer deadline, and a fleet of in-process virtual printers in which
// each faulty one fails alone at its own step.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "deadline_port.h"
#include "fleet_report.h"
#include "fleet_run.h"
#include "inventory.h"
#include "text.h"

namespace quillor::test {
namespace {

using namespace quillor::cli;

// ---------------------------------------------------------------------------
// The inventory.

struct GoodInventory {
    // The inventory text goes in as written, line ends and tabs included; names and ports list the
    // expected printers in the order of the inventory.
    const char *text;
    std::vector<std::string> names;
    std::vector<std::string> ports;
    // Only the first printer's mask is compared, and 0 means that the printer overrides nothing.
    // Overrides expected on a later printer would go unnoticed here.
    std::uint32_t overridesOfFirst; // dwValidMask
};

class InventoryAccepts : public ::testing::TestWithParam<GoodInventory> {};

TEST_P(InventoryAccepts, EveryPrinterWithItsPortAndSettings)
{
    std::string error;
    auto printers = ParseInventory(GetParam().text, "inv", error);
    // The result is empty when parsing fails, so the test must end here before the dereferences
    // below, with the parser's own text as the reason.
    ASSERT_TRUE(printers) << error;
    // This count bounds the loop, which indexes both expected lists by i. Each case must therefore
    // give as many ports as names, and at least one printer, since front() is called on the
    // result.
    ASSERT_EQ(printers->size(), GetParam().names.size());
    for (std::size_t i = 0; i < printers->size(); ++i) {
        EXPECT_EQ((*printers)[i].name, GetParam().names[i]);
        EXPECT_EQ((*printers)[i].port.text, GetParam().ports[i]);
    }
    EXPECT_EQ(printers->front().overrides.setting.dwValidMask, GetParam().overridesOfFirst);
}

// The text cases cover a comment line, an empty line, indentation, a tab as separator, comments
// after the values and CRLF line ends. The JSON case starts with a space before the brace, so the
// form must be recognised past leading white space.
INSTANTIATE_TEST_SUITE_P(
    Forms, InventoryAccepts,
    ::testing::Values(
        GoodInventory{"till-1 tcp://10.0.0.5\n", {"till-1"}, {"tcp://10.0.0.5"}, 0},
        GoodInventory{"# shop 4\n\n  a\ttcp://10.0.0.5:9100  111=2 8=1 # wide\nb sim # spare\n",
                      {"a", "b"},
                      {"tcp://10.0.0.5:9100", "sim"},
                      QUILLOR_VALID_SETTING111 | QUILLOR_VALID_SETTING8},
        GoodInventory{
            "a sim\r\nb sim?state=+no-reply\r\n", {"a", "b"}, {"sim", "sim?state=+no-reply"}, 0},
        // Virtual printers that keep no state are each their own.
        GoodInventory{"a sim?state=\nb sim?state=\n", {"a", "b"}, {"sim?state=", "sim?state="}, 0},
        GoodInventory{R"( {"printers": [{"name": "till-1", "port": "tcp://10.0.0.5",
                          "settings": {"111": 2}}, {"name": "till-2", "port": "sim"}]})",
                      {"till-1", "till-2"},
                      {"tcp://10.0.0.5", "sim"},
                      QUILLOR_VALID_SETTING111}));

// The two ends of the 16-bit range. A 0 is a value like any other, so whether a setting was given
// has to be told from dwValidMask, not from the value.
TEST(Inventory, OverridesCarryTheirValues)
{
    std::string error;
    auto printers = ParseInventory("a sim 112=0 9=65535\n", "inv", error);
    ASSERT_TRUE(printers) << error;
    EXPECT_EQ(printers->front().overrides.setting.wSetting112, 0);
    EXPECT_EQ(printers->front().overrides.setting.wSetting9, 65535);
}

struct BadInventory {
    const char *text;
    // A part is enough, so a case can pin the place and the reason without the whole wording.
    const char *error; // a part of the error text
};

class InventoryRefuses : public ::testing::TestWithParam<BadInventory> {};

// The second argument, "inv", names the source in the messages. Mistakes in the text form are
// placed as "inv:2:", by line, and those in JSON as "inv: printer 2:", by position in the list;
// both count from 1.
TEST_P(InventoryRefuses, WithTheLineAndTheReason)
{
    std::string error;
    EXPECT_FALSE(ParseInventory(GetParam().text, "inv", error));
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Mistakes, InventoryRefuses,
    ::testing::Values(BadInventory{"", "inv: no printers"},
                      BadInventory{"# only a comment\n", "inv: no printers"},
                      BadInventory{"a sim\nb\n", "inv:2: give a name and a port"},
                      BadInventory{"a nowhere://x\n", "inv:1: "},
                      BadInventory{"a sim\n\na sim\n", "inv:3: the name \"a\" is given twice"},
                      // One printer twice: its port in canonical form, its state file.
                      BadInventory{"a tcp://10.0.0.5 111=2\nb tcp://10.0.0.5:9100 111=3\n",
                                   "inv:2: the port tcp://10.0.0.5:9100 of \"b\" is given "
                                   "already, at inv:1 (\"a\")"},
                      BadInventory{"a sim?state=s.json\nb sim?state=s.json+busy=2\n",
                                   "inv:2: the port sim?state=s.json of \"b\" is given already"},
                      BadInventory{"a sim\nb sim?no-reply\n", "inv:2: the port sim of \"b\""},
                      BadInventory{"a sim 111\n", "inv:1: \"111\" is not NUMBER=VALUE"},
                      BadInventory{"a sim 5=1\n", "inv:1: \"5=1\": only the settings"},
                      BadInventory{"a sim 111=1 111=2\n", "given twice"},
                      BadInventory{"{", "inv: not valid JSON"},
                      BadInventory{R"({"printer": []})", "give {\"printers\""},
                      BadInventory{R"({"printers": [{"name": "a", "port": 5}]})",
                                   "inv: printer 1: give \"name\" and \"port\""},
                      BadInventory{R"({"printers": [{"name": "a", "port": "sim",
                                   "settings": {"111": -1}}]})",
                                   "inv: printer 1: setting 111"},
                      BadInventory{R"({"printers": [{"name": "a", "port": "sim"},
                                   {"name": "a", "port": "sim"}]})",
                                   "printer 2: the name \"a\" is given twice"},
                      BadInventory{R"({"printers": [{"name": "a", "port": "/dev/usb/lp0"},
                                   {"name": "b", "port": "/dev/usb/lp0"}]})",
                                   "inv: printer 2: the port /dev/usb/lp0 of \"b\" is given "
                                   "already, at inv: printer 1 (\"a\")"}));

TEST(Inventory, AMissingFileIsNamed)
{
    std::string error;
    // Unlike ParseInventory this takes a path, and the failure comes back the same way, as an
    // empty result with the reason in error.
    EXPECT_FALSE(LoadInventory("/nonexistent/inventory.txt", error));
    EXPECT_NE(error.find("cannot read /nonexistent/inventory.txt"), std::string::npos) << error;
}

// ---------------------------------------------------------------------------
// The deadline of one printer.

// A port that records the waits and the deadline it is given, and reads
// nothing.
class WaitRecorder : public Port {
public:
    // This succeeds without condition, so an I/O error from Prepare in the test below can only
    // come from the DeadlinePort around it.
    std::uint32_t Prepare() override { return QUILLOR_PORT_OK; }
    std::uint32_t Read(std::uint8_t *, std::uint32_t, std::uint32_t *count,
                       std::int32_t timeout) override
    {
        // Both Read and Write append to the same list, so its length tells how many calls got
        // through and its order which came first.
        waits.push_back(timeout);
        *count = 0;
        // A timeout is deliberately different from the I/O error expected after the deadline, so a
        // result merely passed through could not be mistaken for the wrapper's own.
        return QUILLOR_PORT_TIMEOUT;
    }
    std::uint32_t Write(const std::uint8_t *, std::uint32_t length, std::uint32_t *count,
                        std::int32_t timeout) override
    {
        waits.push_back(timeout);
        *count = length;
        return QUILLOR_PORT_OK;
    }
    // Only the length in milliseconds is kept; the point in time is dropped, so this test does not
    // compare it.
    void SetDeadline(std::chrono::steady_clock::time_point, int ms) override { deadlineMs = ms; }
    std::string Name() const override { return "recorder"; }
    std::string LastError() const override { return "recorder: nothing"; }
    const Bytes &LastDrained() const override { return drained; }

    // References to the test's variables, because the recorder is handed over to the DeadlinePort
    // and cannot be asked afterwards. Both variables must outlive the port; the test declares them
    // before it.
    std::vector<std::int32_t> &waits;
    int &deadlineMs;
    // LastDrained returns a reference, so the empty value needs a member to live in.
    Bytes drained;
    WaitRecorder(std::vector<std::int32_t> &record, int &deadline)
        : waits(record), deadlineMs(deadline)
    {
    }
};

struct DeadlineCase {
    const char *what;
    // A negative value puts the deadline in the past before the port is even built.
    int deadlineFromNowMs;
    std::int32_t timeout; // as the library passes it
    // False when the deadline has passed and the port inside must see no Read or Write at all.
    bool reachesPort;
};

class Deadline : public ::testing::TestWithParam<DeadlineCase> {};

// The port inside gets the deadline and bounds its own waits by it (as the
// single command's port does); once it has passed, every call fails as an
// I/O error with the deadline's message, never as busy or a timeout that the
// library would retry.
TEST_P(Deadline, PassesTheDeadlineInsideAndFailsEveryCallAfterIt)
{
    const DeadlineCase &c = GetParam();
    std::vector<std::int32_t> waits;
    int innerDeadlineMs = 0;
    // The point in time and the 1500 are independent: the first decides when calls fail, the
    // second is only the length that the message quotes and the inner port is told. With -1 the
    // deadline is over at once, yet the text still says 1500 ms.
    DeadlinePort port(std::make_unique<WaitRecorder>(waits, innerDeadlineMs),
                      DeadlinePort::Clock::now() + std::chrono::milliseconds(c.deadlineFromNowMs),
                      1500);
    // Checked before any call on the port, so the inner port must have been told during
    // construction, even when the deadline has already passed.
    EXPECT_EQ(innerDeadlineMs, 1500) << c.what;
    std::uint8_t buffer[4];
    // No transfer of the 4-byte buffer could give 99, so the 0 expected after the failures shows
    // that count was set and not just left alone.
    std::uint32_t count = 99;
    std::uint32_t read = port.Read(buffer, sizeof buffer, &count, c.timeout);
    std::uint32_t written = port.Write(buffer, sizeof buffer, &count, c.timeout);
    if (!c.reachesPort) {
        EXPECT_TRUE(waits.empty()) << c.what;
        EXPECT_EQ(read, QUILLOR_PORT_IO_ERROR) << c.what;
        EXPECT_EQ(written, QUILLOR_PORT_IO_ERROR) << c.what;
        // Prepare has no timeout and records nothing, so its result is the only sign that it too
        // is cut off.
        EXPECT_EQ(port.Prepare(), QUILLOR_PORT_IO_ERROR) << c.what;
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(port.LastError(), "recorder: the command did not end within its deadline of "
                                    "1500 ms (--deadline): the printer is too slow or holds the "
                                    "line");
        return;
    }
    // One entry for the read and one for the write, each with the caller's timeout unchanged: the
    // wrapper neither shortens it nor replaces the default value by a number of its own.
    EXPECT_EQ(waits, (std::vector<std::int32_t>{c.timeout, c.timeout})) << c.what;
    // Before the deadline the error text is that of the port inside, not the deadline's message.
    EXPECT_EQ(port.LastError(), "recorder: nothing");
}

// 600000 ms is ten minutes, far longer than the test runs, so those two cases cannot pass their
// deadline by chance on a slow machine.
INSTANTIATE_TEST_SUITE_P(
    Waits, Deadline,
    ::testing::Values(DeadlineCase{"far: the port's own wait", 600000, QUILLOR_PORT_WAIT_DEFAULT,
                                   true},
                      DeadlineCase{"far: the caller's wait", 600000, 300, true},
                      DeadlineCase{"passed", -1, QUILLOR_PORT_WAIT_DEFAULT, false}));

// ---------------------------------------------------------------------------
// A fleet of in-process virtual printers.

std::vector<InventoryPrinter> Printers(const std::string &inventory)
{
    std::string error;
    auto printers = ParseInventory(inventory, "inv", error);
    // ASSERT_TRUE returns without a value and so cannot be used in a function that returns one.
    // The failure is recorded instead and the caller gets an empty list.
    EXPECT_TRUE(printers) << error;
    return printers ? *printers : std::vector<InventoryPrinter>{};
}

// The same wish for every printer: 111=2 and 8=1. The mask is what makes those two fields count;
// 112 and 9 are not in it and so are not asked for.
FleetOptions ApplyOptions(bool check = false)
{
    FleetOptions options;
    options.command = FleetCommand::Apply;
    // Fewer jobs than the eight printers of the first test, so several run at once and others wait
    // for a free job.
    options.jobs = 3;
    // Short, because a printer that never replies costs its run at least one such wait.
    options.timeoutMs = 200;
    options.desired.wSetting111 = 2;
    options.desired.wSetting8 = 1;
    options.desired.dwValidMask = QUILLOR_VALID_SETTING111 | QUILLOR_VALID_SETTING8;
    options.check = check;
    return options;
}

TEST(FleetRun, EachFaultyPrinterFailsAloneAtItsStep)
{
    TempDir dir;
    std::string inventory;
    for (int i = 1; i <= 4; ++i) {
        // Each good printer has a state file of its own, which keeps its settings from one
        // RunFleet to the next; the second run below depends on that.
        inventory +=
            "good-" + std::to_string(i) + " sim?state=" + dir.File(std::to_string(i)) + ".json\n";
    }
    // These have an empty state, so each is a printer of its own and the inventory does not refuse
    // them as duplicates.
    inventory += "silent sim?state=+no-reply\nmuddled sim?state=+garbled\n"
                 "refusing sim?state=+no-ack\n";
    // The printer's own 111=9 must win over the 2 that the options ask of the whole fleet.
    inventory += "own sim?state=" + dir.File("own.json") + " 111=9\n";
    std::vector<InventoryPrinter> printers = Printers(inventory);
    // Four good, three faulty and one with its own value. The table of expected outcomes has
    // exactly these eight rows and is indexed by printer.
    ASSERT_EQ(printers.size(), 8u);

    std::vector<std::size_t> reported;
    std::vector<PrinterOutcome> outcomes =
        RunFleet(printers, ApplyOptions(),
                 [&](std::size_t index, const PrinterOutcome &, const std::string &) {
                     // The vector has no lock, so this relies on RunFleet making its calls one at
                     // a time. Only the number of reports is compared, since with three jobs their
                     // order depends on which printer ends first.
                     reported.push_back(index);
                     return true;
                 });
    ASSERT_EQ(outcomes.size(), printers.size());
    EXPECT_EQ(reported.size(), printers.size());

    struct Expected {
        PrinterStatus status;
        const char *step;
        // Empty when the setting was never read, which is not the same as a setting that reads 0.
        std::optional<std::uint16_t> setting111;
    };
    // In the order of the inventory. The refusing printer still answers reads, so it fails only
    // when the write begins and keeps the 0 read before; the silent and the muddled one fail at
    // the read and have no value.
    const Expected expected[] = {
        {PrinterStatus::Changed, "", 2},
        {PrinterStatus::Changed, "", 2},
        {PrinterStatus::Changed, "", 2},
        {PrinterStatus::Changed, "", 2},
        {PrinterStatus::Failed, "reading the settings", std::nullopt},
        {PrinterStatus::Failed, "reading the settings", std::nullopt},
        {PrinterStatus::Failed, "writing the settings: entering user setting mode", 0},
        {PrinterStatus::Changed, "", 9},
    };
    for (std::size_t i = 0; i < printers.size(); ++i) {
        SCOPED_TRACE(printers[i].name);
        EXPECT_EQ(outcomes[i].status, expected[i].status);
        EXPECT_EQ(outcomes[i].step, expected[i].step);
        // The arrays of an outcome hold the settings in the order 111, 112, 8, 9, so index 0 is
        // 111 and index 2, used below, is 8.
        EXPECT_EQ(outcomes[i].settings[0], expected[i].setting111);
        if (expected[i].status == PrinterStatus::Failed) {
            EXPECT_NE(outcomes[i].message.find("QUILLOR_"), std::string::npos)
                << outcomes[i].message;
        }
    }
    EXPECT_EQ(outcomes[0].before[0], 0);
    EXPECT_EQ(outcomes[0].settings[2], 1);

    // Again: nothing left to change; the faulty ones still fail.
    outcomes = RunFleet(printers, ApplyOptions(), nullptr);
    for (std::size_t i = 0; i < printers.size(); ++i) {
        // The state files now hold what the first run wrote, so 2 is compared with 2, and 9 with 9
        // for the printer with its own value.
        EXPECT_EQ(outcomes[i].status, expected[i].status == PrinterStatus::Changed
                                          ? PrinterStatus::Unchanged
                                          : PrinterStatus::Failed)
            << printers[i].name;
    }
}

TEST(FleetRun, CheckWritesNothing)
{
    TempDir dir;
    std::vector<InventoryPrinter> printers = Printers("a sim?state=" + dir.File("a.json") + "\n");
    std::vector<PrinterOutcome> check = RunFleet(printers, ApplyOptions(true), nullptr);
    EXPECT_EQ(check[0].status, PrinterStatus::Changed);
    // With check, settings holds what the printer would have after a write (2) and before what it
    // has now (0). The separate get below reads 0 from the same state file, which shows that
    // nothing was stored.
    EXPECT_EQ(check[0].settings[0], 2);
    EXPECT_EQ(check[0].before[0], 0);
    FleetOptions get;
    get.command = FleetCommand::Get;
    std::vector<PrinterOutcome> read = RunFleet(printers, get, nullptr);
    EXPECT_EQ(read[0].status, PrinterStatus::Ok);
    EXPECT_EQ(read[0].settings[0], 0);
}

// A report whose output has closed (its reader went away) starts no further
// printer: those not reached are left not started, and are not reported as
// ended.
TEST(FleetRun, NoPrinterStartsOnceTheReportCannotBeRead)
{
    TempDir dir;
    std::string inventory;
    for (int i = 1; i <= 5; ++i) {
        inventory +=
            "p" + std::to_string(i) + " sim?state=" + dir.File(std::to_string(i)) + ".json\n";
    }
    std::vector<InventoryPrinter> printers = Printers(inventory);
    FleetOptions options = ApplyOptions();
    // A single job takes the printers strictly in turn, which makes the point where the run stops
    // exact.
    options.jobs = 1;
    std::vector<std::size_t> reported;
    std::vector<PrinterOutcome> outcomes = RunFleet(
        printers, options, [&](std::size_t index, const PrinterOutcome &, const std::string &) {
            reported.push_back(index);
            // The index is added first: after printer 0 the size is 1 and the run goes on, after
            // printer 1 it is 2 and the answer is false. The second printer is therefore still
            // reported and its change stands.
            return reported.size() < 2; // the output closes at the second printer's line
        });
    EXPECT_EQ(reported, (std::vector<std::size_t>{0, 1}));
    ASSERT_EQ(outcomes.size(), 5u);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        EXPECT_EQ(outcomes[i].status, i < 2 ? PrinterStatus::Changed : PrinterStatus::NotStarted)
            << printers[i].name;
    }
    // The printers not started were not written.
    EXPECT_EQ(ReadFile(dir.File("3.json")), "");
}

TEST(FleetReport, APrinterLineCarriesTheKeysThatScriptsRead)
{
    std::vector<InventoryPrinter> printers = Printers("a sim\n");
    PrinterOutcome failed;
    failed.status = PrinterStatus::Failed;
    failed.before = {0, 1, 2, 3};
    failed.settings = {0, 1, 2, 3};
    failed.step = "writing the settings: sending the values";
    failed.message = "the port closed";
    // The whole text is compared, so the order of the keys is fixed as well as their values. The
    // array {0, 1, 2, 3} comes out under "111", "112", "8" and "9".
    EXPECT_EQ(FleetReport::PrinterJson(printers[0], failed, false).dump(),
              R"({"name":"a","port":"sim","status":"failed",)"
              R"("settings":{"111":0,"112":1,"8":2,"9":3},)"
              R"("before":{"111":0,"112":1,"8":2,"9":3},)"
              R"("step":"writing the settings: sending the values","message":"the port closed"})");
    // Here before equals settings and is left out, as are the empty step and message. The third
    // argument, true, is what adds "check".
    PrinterOutcome unchanged;
    unchanged.status = PrinterStatus::Unchanged;
    unchanged.before = {0, 1, 2, 3};
    unchanged.settings = {0, 1, 2, 3};
    EXPECT_EQ(FleetReport::PrinterJson(printers[0], unchanged, true).dump(),
              R"({"name":"a","port":"sim","status":"unchanged",)"
              R"("settings":{"111":0,"112":1,"8":2,"9":3},"check":true})");
    PrinterOutcome unread;
    // A default outcome has read nothing; its settings appear as null, so a script finds the keys
    // in either case.
    EXPECT_EQ(FleetReport::PrinterJson(printers[0], unread, false)["settings"]["9"], nullptr);
}

TEST(FleetReport, EachStatusCarriesItsOwnKeysAndEveryTextIsEscaped)
{
    // A lone E9 byte is not valid UTF-8, which nlohmann's dump refuses with an exception by
    // default. Names, ports and messages must therefore be escaped before they go into the object.
    std::vector<InventoryPrinter> printers =
        Printers("caf\xE9 sim?state=/tmp/caf\xE9.json\nred\x1B[31m sim?state=\n");
    ASSERT_EQ(printers.size(), 2u);
    PrinterOutcome interrupted;
    interrupted.status = PrinterStatus::Interrupted;
    interrupted.step = "writing the settings: entering user setting mode";
    interrupted.message = "stopped by SIGINT before any value was sent; port \xFF";
    // The byte becomes the four visible characters \xE9, and JSON doubles the backslash. A step
    // and a message are given for an interrupted printer as for a failed one.
    EXPECT_EQ(FleetReport::PrinterJson(printers[0], interrupted, false).dump(),
              R"({"name":"caf\\xE9","port":"sim?state=/tmp/caf\\xE9.json","status":"interrupted",)"
              R"("settings":{"111":null,"112":null,"8":null,"9":null},)"
              R"("step":"writing the settings: entering user setting mode",)"
              R"("message":"stopped by SIGINT before any value was sent; port \\xFF"})");
    PrinterOutcome printed;
    printed.status = PrinterStatus::Ok;
    // The trailing line feed comes out as the visible \x0A, not as JSON's own \n, so the escaping
    // is the same for every control character tested here.
    printed.warning = "the chart was printed, but reading the settings after it failed: \n";
    EXPECT_EQ(FleetReport::PrinterJson(printers[1], printed, false).dump(),
              R"({"name":"red\\x1B[31m","port":"sim?state=","status":"ok",)"
              R"("settings":{"111":null,"112":null,"8":null,"9":null},)"
              R"("warning":"the chart was printed, but reading the settings after it failed: )"
              R"(\\x0A"})");
    PrinterOutcome notStarted; // a stop came first
    notStarted.status = PrinterStatus::NotStarted;
    EXPECT_EQ(FleetReport::PrinterJson(printers[1], notStarted, false).dump(),
              R"({"name":"red\\x1B[31m","port":"sim?state=","status":"not_started",)"
              R"("settings":{"111":null,"112":null,"8":null,"9":null}})");
}

// The end of a run: each printer once, in JSON those not started after the
// others and counted apart; a stdout that has become a closed pipe stops
// the run and the report.
TEST(FleetReport, EveryPrinterIsReportedOnceAndAClosedOutputStopsTheRun)
{
    std::vector<InventoryPrinter> printers = Printers("a sim?state=\nb sim?state=\nc sim?state=\n");
    // The outcomes are filled in by hand; no printer runs, and the report is tested alone.
    std::vector<PrinterOutcome> outcomes(3);
    outcomes[0].status = PrinterStatus::Changed;
    outcomes[1].status = PrinterStatus::Failed;
    outcomes[1].step = "reading the settings";
    outcomes[1].message = "no reply";
    outcomes[2].status = PrinterStatus::NotStarted;

    std::ostringstream json;
    std::ostringstream err;
    FleetReport report(json, err, stderr, true, "apply", false, printers.size());
    // Line makes the text and Done writes it; true means that the output still takes lines and the
    // run may go on.
    EXPECT_TRUE(report.Done(outcomes[0], report.Line(printers[0], outcomes[0])));
    EXPECT_TRUE(report.Done(outcomes[1], report.Line(printers[1], outcomes[1])));
    // Printer c was never passed to Done, so End has to write its line before the summary. The 1
    // is the exit status, as one printer failed.
    EXPECT_EQ(report.End(printers, outcomes), 1);
    std::vector<std::string> lines = Lines(json.str());
    // Two lines from Done, one from End for c, and the summary, whose counts add up: 1 changed, 1
    // failed and 1 not started make 3.
    ASSERT_EQ(lines.size(), 4u) << json.str();
    EXPECT_TRUE(Contains(lines[2], R"({"name":"c","port":"sim?state=","status":"not_started")"))
        << lines[2];
    EXPECT_EQ(lines[3], R"({"summary":{"printers":3,"changed":1,"unchanged":0,"failed":1,)"
                        R"("interrupted":0,"not_started":1}})");

    std::ostringstream table;
    FleetReport text(table, err, stderr, false, "apply", false, printers.size());
    // Done is not called for this report, so the table checked below is written by End alone from
    // the outcomes.
    EXPECT_EQ(text.End(printers, outcomes), 1);
    EXPECT_TRUE(Contains(table.str(), "\nc     sim?state=  not started")) << table.str();
    EXPECT_TRUE(Contains(table.str(), "3 printers: 1 changed, 0 unchanged, 1 failed\n"))
        << table.str();

    std::ostringstream closed;
    FleetReport gone(closed, err, stderr, true, "apply", false, printers.size());
    // A string stream does not fail by itself, so the state and errno of a failed write are both
    // set by hand, after the report is built and before its first line.
    closed.setstate(std::ios::badbit);
    errno = EPIPE; // as the failed write of a closed pipe leaves it
    // False is the answer that, returned from the callback, keeps RunFleet from starting further
    // printers.
    EXPECT_FALSE(gone.Done(outcomes[0], gone.Line(printers[0], outcomes[0])));
}

} // namespace
} // namespace quillor::test
