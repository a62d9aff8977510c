// quillor fleet against quillor-printer-sim --count N: a thousand virtual
// printers in one server and one fleet run, a faulty printer that fails
// alone, check mode, and the usage errors. Every child is bounded in time.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "hostile_printer.h"
#include "program_test.h"
#include "text.h"

namespace quillor::test {
namespace {

// A bound for a whole fleet run, far above what it takes: a run that hangs
// fails the test instead of holding it.
constexpr int kFleetRunBoundMs = 120000;

// Parsing runs with exceptions off: a line that is not JSON becomes a discarded value, which the
// is_object check in Parse then reports as a failed expectation instead of a throw that ends the
// test.
std::vector<nlohmann::json> JsonLines(const std::string &text)
{
    std::vector<nlohmann::json> lines;
    for (const std::string &line : Lines(text)) {
        lines.push_back(nlohmann::json::parse(line, nullptr, false));
    }
    return lines;
}

// Holds one temporary directory and one simulator server for each test. StartFleet must come
// before Port, which counts from the base port it stores, and before Apply unless the test writes
// inventory.txt and desired.json itself. Tests that use sim ports or hostile printers do the
// latter and leave the server unstarted.
class FleetTest : public ::testing::Test {
protected:
    // Starts count printers on consecutive ports and writes an inventory of
    // them, named till-1 to till-N, with extra text after the given lines.
    void StartFleet(unsigned count, std::vector<std::string> extra = {})
    {
        // Port 0 lets the system choose a free port, so that test runs side by side do not
        // collide. The number chosen is read back from server.Port() below.
        std::vector<std::string> args = {
            kSim,          "--listen",        "127.0.0.1:0",    "--count", std::to_string(count),
            "--state-dir", dir.File("state"), "--idle-timeout", "20000"};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(server.Start(args, 30000)) << server.Error();
        // The port of printer 1; the others follow from it by their number.
        base = std::stoul(server.Port());
        std::string inventory = "# the tills of the test\n\n";
        // Printer 2 gets a width of its own, 7, against the 2 in desired.json, so one run shows
        // both the common value and an override. The comments and the empty line put the inventory
        // reader to work on them as well.
        for (unsigned i = 1; i <= count; ++i) {
            inventory +=
                Name(i) + "  " + Port(i) + (i == 2 ? "  111=7  # its own width" : "") + "\n";
        }
        WriteFile(dir.File("inventory.txt"), inventory);
        WriteFile(dir.File("desired.json"), R"({"settings": {"111": 2, "8": 1}})");
    }

    static std::string Name(unsigned i) { return "till-" + std::to_string(i); }
    // Printers count from 1, so with a base of 40000 printer 1 is at 40000 and printer 3 at 40002.
    std::string Port(unsigned i) const { return "tcp://127.0.0.1:" + std::to_string(base + i - 1); }

    // Puts the program and its subcommand in front of the arguments and runs it to its end within
    // the common bound. Run failures are left to the caller, who checks timedOut and exitCode.
    RunResult Fleet(std::vector<std::string> args)
    {
        args.insert(args.begin(), {kQuillor, "fleet"});
        return RunChild(args, {}, kFleetRunBoundMs);
    }
    // timeoutMs: each wait of a printer; the thousand-printer run asks for
    // more, since a thousand server threads on a loaded (sanitized) build
    // answer slower than one.
    RunResult Apply(std::vector<std::string> more = {}, const std::string &timeoutMs = "1000")
    {
        std::vector<std::string> args = {"apply",
                                         "--inventory",
                                         dir.File("inventory.txt"),
                                         "--settings",
                                         dir.File("desired.json"),
                                         "--json",
                                         "--timeout",
                                         timeoutMs};
        // Options of the caller go last, behind the complete command, so a test adds only what
        // differs, such as --jobs or --check.
        args.insert(args.end(), more.begin(), more.end());
        return Fleet(args);
    }

    TempDir dir;
    // Declared after dir and so destroyed before it: the directory that holds the state files
    // outlives the server object.
    Server server;
    unsigned long base = 0;
};

// The line of each printer by name, and the summary; every line is checked
// to carry the keys that scripts read.
struct FleetLines {
    // Looking up a missing name with [] adds a null entry, so a test that depends on the number of
    // printers checks the size before its lookups.
    std::map<std::string, nlohmann::json> printers;
    nlohmann::json summary;
};

// Splits the output of a --json run: the last line is the summary, all before it are printers. Bad
// lines are reported as failed expectations and the rest is still collected, so one bad line does
// not hide the others.
FleetLines Parse(const RunResult &run)
{
    FleetLines lines;
    std::vector<nlohmann::json> all = JsonLines(run.out);
    EXPECT_FALSE(all.empty()) << run.err;
    // back() and pop_back() need at least one line; a run that printed nothing yields an empty
    // result.
    if (all.empty()) {
        return lines;
    }
    lines.summary = all.back();
    all.pop_back();
    for (const nlohmann::json &line : all) {
        EXPECT_TRUE(line.is_object() && line.contains("name") && line.contains("port") &&
                    line.contains("status") && line.contains("settings"))
            << line.dump();
        if (line.is_object() && line.contains("name")) {
            // Checked before the line is stored, since a second line for the same printer would
            // silently replace the first and the map would look right.
            EXPECT_EQ(lines.printers.count(line["name"]), 0u) << line.dump();
            lines.printers[line["name"]] = line;
        }
    }
    return lines;
}

// Builds the complete summary that a run should print. Tests compare the dumps, so a missing,
// extra or wrong count fails alike. The order of the keys here does not matter, because
// nlohmann::json sorts the keys of an object.
nlohmann::json Summary(unsigned printers, unsigned changed, unsigned unchanged, unsigned failed,
                       unsigned interrupted = 0, unsigned notStarted = 0)
{
    return {{"summary",
             {{"printers", printers},
              {"changed", changed},
              {"unchanged", unchanged},
              {"failed", failed},
              {"interrupted", interrupted},
              {"not_started", notStarted}}}};
}

// Both runs go to the same server, which keeps the values of the first, so the second run has
// nothing left to change. The counts move from 1000 changed to 1000 unchanged.
TEST_F(FleetTest, AThousandVirtualPrintersAreAppliedOnceThenFoundUnchanged)
{
    constexpr unsigned kPrinters = 1000;
    StartFleet(kPrinters);
    RunResult first = Apply({"--jobs", "64"}, "10000");
    ASSERT_FALSE(first.timedOut);
    EXPECT_EQ(first.exitCode, 0) << first.err;
    FleetLines lines = Parse(first);
    EXPECT_EQ(lines.summary.dump(), Summary(kPrinters, kPrinters, 0, 0).dump());
    // Must stop the test on a mismatch: the loop looks up every name with [], which would add null
    // entries for missing printers.
    ASSERT_EQ(lines.printers.size(), kPrinters);
    for (unsigned i = 1; i <= kPrinters; ++i) {
        const nlohmann::json &line = lines.printers[Name(i)];
        EXPECT_EQ(line["port"], Port(i));
        EXPECT_EQ(line["status"], "changed");
        // The value on the inventory line of till-2 wins over the one in desired.json; every other
        // printer takes 2.
        EXPECT_EQ(line["settings"]["111"], i == 2 ? 7 : 2) << Name(i);
        EXPECT_EQ(line["settings"]["8"], 1) << Name(i);
        // The state before the run is reported next to the new one; a fresh virtual printer reads
        // 0 for setting 111.
        EXPECT_EQ(line["before"]["111"], 0) << Name(i);
    }

    RunResult second = Apply({"--jobs", "64"}, "10000");
    ASSERT_FALSE(second.timedOut);
    EXPECT_EQ(second.exitCode, 0) << second.err;
    lines = Parse(second);
    EXPECT_EQ(lines.summary.dump(), Summary(kPrinters, 0, kPrinters, 0).dump());
    for (const auto &entry : lines.printers) {
        EXPECT_EQ(entry.second["status"], "unchanged") << entry.first;
        // "before" appears only where something changed, so scripts can tell by the key alone.
        EXPECT_FALSE(entry.second.contains("before")) << entry.first;
    }
    // Each printer keeps its own state file.
    nlohmann::json state = nlohmann::json::parse(
        ReadFile(dir.File("state/" + std::to_string(base + 999) + ".json")), nullptr, false);
    // State files are named by port: base + 999 is the last of the thousand printers, and so has
    // the common value 2.
    EXPECT_EQ(state["settings"]["111"], 2);
    EXPECT_EQ(server.Stop(), 0);
}

TEST_F(FleetTest, AFaultyPrinterFailsAloneWithTheStepItFailedAt)
{
    // Printer 3 never answers a read and printer 5 never acknowledges, so they fail at different
    // steps. With two jobs for five printers, printer 4 has to be served after or beside a failing
    // one.
    StartFleet(5, {"--faulty", "3:no-reply", "--faulty", "5:no-ack"});
    RunResult run = Apply({"--jobs", "2"});
    ASSERT_FALSE(run.timedOut);
    // One failed printer is enough for exit code 1, even though three others were changed.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    FleetLines lines = Parse(run);
    EXPECT_EQ(lines.summary.dump(), Summary(5, 3, 0, 2).dump());
    struct Expected {
        unsigned printer;
        const char *status;
        const char *step; // for a failure
    };
    // Reading comes before writing. The printer without replies therefore stops at the read, while
    // the one without acknowledgements passes it and stops on entering user setting mode.
    const Expected expected[] = {
        {1, "changed", nullptr},
        {2, "changed", nullptr},
        {3, "failed", "reading the settings"},
        {4, "changed", nullptr},
        {5, "failed", "writing the settings: entering user setting mode"},
    };
    for (const Expected &e : expected) {
        const nlohmann::json &line = lines.printers[Name(e.printer)];
        EXPECT_EQ(line["status"], e.status) << line.dump();
        if (e.step != nullptr) {
            EXPECT_EQ(line["step"], e.step) << line.dump();
            EXPECT_FALSE(line["message"].get<std::string>().empty()) << line.dump();
        } else {
            // The key is left out for a printer that succeeded, not set to null or to an empty
            // text.
            EXPECT_FALSE(line.contains("step")) << line.dump();
        }
    }
    // The faulty one told what it read before it failed to write.
    EXPECT_EQ(lines.printers[Name(5)]["before"]["111"], 0);

    // Without --json: the table on stdout, one line per failure on stderr.
    RunResult text = Fleet({"get", "--inventory", dir.File("inventory.txt"), "--timeout", "500"});
    EXPECT_EQ(text.exitCode, 1);
    // A get does not enter user setting mode, so the missing acknowledgement of printer 5 does no
    // harm here: it counts as ok and only printer 3 fails.
    EXPECT_TRUE(Contains(text.out, "5 printers: 4 ok, 1 failed")) << text.out;
    EXPECT_TRUE(Contains(text.err, "till-3 (" + Port(3) + "): reading the settings: setting 111"))
        << text.err;
    EXPECT_FALSE(Contains(text.err, "till-5")) << text.err;
}

// A printer that takes the values without keeping them: only the read-back
// tells, and the printer fails alone at that step while the other changes.
TEST_F(FleetTest, APrinterThatForgetsWhatItWasSentFailsAtTheReadBack)
{
    // This printer lives in the test process and needs no StartFleet. The second line of the
    // inventory is a simulated port with a state file, which serves as the healthy neighbour.
    HostileTcpPrinter forgetful(Misbehaviour::Forgetful);
    ASSERT_FALSE(forgetful.Url().empty());
    WriteFile(dir.File("inventory.txt"), "forgetful " + forgetful.Url() + "\nsteady sim?state=" +
                                             dir.File("steady.json") + "\n");
    // Written here because StartFleet, which otherwise provides it, is not called.
    WriteFile(dir.File("desired.json"), R"({"settings": {"111": 2, "8": 1}})");
    RunResult run = Apply();
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    FleetLines lines = Parse(run);
    EXPECT_EQ(lines.summary.dump(), Summary(2, 1, 0, 1).dump());
    const nlohmann::json &failed = lines.printers["forgetful"];
    EXPECT_EQ(failed["status"], "failed") << failed.dump();
    // Every write was accepted, so the failure can only show when the settings are read again and
    // compared.
    EXPECT_EQ(failed["step"], "verifying the written settings") << failed.dump();
    EXPECT_TRUE(Contains(failed["message"].get<std::string>(), "111")) << failed.dump();
    EXPECT_EQ(lines.printers["steady"]["status"], "changed");
}

// Runs apply with --check and then reads the printers back with get. The first run tells what
// would change, the second proves that the printers still hold their old values.
TEST_F(FleetTest, CheckWritesNothingAndTellsWhatWouldChange)
{
    StartFleet(3);
    RunResult check = Apply({"--check"});
    EXPECT_EQ(check.exitCode, 0) << check.err;
    FleetLines lines = Parse(check);
    // In check mode "changed" counts the printers that would change: all three would go from 0 to
    // 2.
    EXPECT_EQ(lines.summary.dump(), Summary(3, 3, 0, 0).dump());
    EXPECT_EQ(lines.printers[Name(1)]["check"], true);
    EXPECT_EQ(lines.printers[Name(1)]["settings"]["111"], 2);
    EXPECT_EQ(lines.printers[Name(1)]["before"]["111"], 0);

    RunResult get = Fleet({"get", "--inventory", dir.File("inventory.txt"), "--json"});
    EXPECT_EQ(get.exitCode, 0) << get.err;
    lines = Parse(get);
    // A get has no changes to count, so printers that were read well stand under "unchanged" in
    // the summary although the status on their own line is "ok".
    EXPECT_EQ(lines.summary.dump(), Summary(3, 0, 3, 0).dump());
    for (const auto &entry : lines.printers) {
        EXPECT_EQ(entry.second["status"], "ok");
        EXPECT_EQ(entry.second["settings"]["111"], 0) << entry.first;
    }
}

TEST_F(FleetTest, TestPrintReachesEveryPrinter)
{
    StartFleet(3);
    RunResult print =
        Fleet({"test-print", "--inventory", dir.File("inventory.txt"), "--json", "--font", "a"});
    EXPECT_EQ(print.exitCode, 0) << print.err;
    FleetLines lines = Parse(print);
    // As with get, printers that printed count as unchanged, since no setting was to be written.
    EXPECT_EQ(lines.summary.dump(), Summary(3, 0, 3, 0).dump());
    EXPECT_EQ(lines.printers[Name(3)]["status"], "ok");
    EXPECT_EQ(lines.printers[Name(3)]["settings"]["9"], 3);
    // The server logs each printer by number and port; printer 3 listens on base + 2. This shows
    // that the print arrived and was not only reported as done.
    EXPECT_TRUE(Contains(server.Log(), "printer 3 (" + std::to_string(base + 2) + "): "))
        << server.Log();
}

// Each file written below has a single fault, so each message can be tied to its cause. The server
// runs only to have a log that can show whether any case went as far as a connection.
TEST_F(FleetTest, UsageErrorsExitTwoAndReachNoPrinter)
{
    StartFleet(1);
    WriteFile(dir.File("no-port.txt"), "till-1\n");
    WriteFile(dir.File("bad-port.txt"), "till-1 ftp://x\n");
    WriteFile(dir.File("twice.txt"), "a sim\na sim\n");
    WriteFile(dir.File("one-port.txt"), "a " + Port(1) + " 111=2\n\nb " + Port(1) + " 111=3\n");
    WriteFile(dir.File("bad-value.txt"), "a sim 111=70000\n");
    WriteFile(dir.File("empty.txt"), "# nothing\n");
    WriteFile(dir.File("bad.json"), R"({"printers": [{"name": "a"}]})");
    WriteFile(dir.File("bad-settings.json"), R"({"settings": {"5": 1}})");
    const std::string inventory = dir.File("inventory.txt");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Each message is a part of what stderr must hold. Where a file is at fault the text includes
    // its name and the line, so the way these are counted is checked too.
    const Case cases[] = {
        {{}, "give a command: get, apply or test-print"},
        {{"get"}, "give --inventory FILE"},
        {{"get", "--inventory", dir.File("missing.txt")}, "cannot read"},
        {{"get", "--inventory", dir.File("no-port.txt")}, "no-port.txt:1: give a name and a port"},
        {{"get", "--inventory", dir.File("bad-port.txt")}, "bad-port.txt:1: "},
        {{"get", "--inventory", dir.File("twice.txt")},
         "twice.txt:2: the name \"a\" is given twice"},
        {{"get", "--inventory", dir.File("one-port.txt")},
         "one-port.txt:3: the port " + Port(1) + " of \"b\" is given already, at " +
             dir.File("one-port.txt") + ":1 (\"a\")"},
        {{"get", "--inventory", dir.File("bad-value.txt")}, "bad-value.txt:1: "},
        {{"get", "--inventory", dir.File("empty.txt")}, "no printers"},
        {{"get", "--inventory", dir.File("bad.json")}, "printer 1: give \"name\" and \"port\""},
        {{"get", "--inventory", inventory, "--jobs", "0"}, "--jobs"},
        // Every number in the forms that quillor itself takes: decimal digits
        // only, within the same limits.
        {{"get", "--inventory", inventory, "--timeout", "0x10"},
         "--timeout: \"0x10\" is not a decimal number from 1 to 600000"},
        {{"get", "--inventory", inventory, "--jobs", "+5"},
         "--jobs: \"+5\" is not a decimal number from 1 to 1024"},
        {{"get", "--inventory", inventory, "--jobs", " 5"}, "--jobs: \" 5\" is not a decimal"},
        {{"get", "--inventory", inventory, "--deadline", "1e3"}, "--deadline: \"1e3\""},
        {{"gett", "--inventory", inventory}, "unknown command \"gett\""},
        {{"get", "--inventory", inventory, "extra"}, "unknown option or argument \"extra\""},
        {{"apply", "--inventory", inventory}, "give --settings FILE"},
        {{"apply", "--inventory", inventory, "--settings", dir.File("bad-settings.json")},
         "only the settings 111, 112, 8 and 9 exist"},
    };
    for (const Case &c : cases) {
        RunResult run = Fleet(c.args);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
        // A usage error leaves stdout empty, so a script that reads the output gets no half
        // result.
        EXPECT_EQ(run.out, "");
    }
    // Checked once after all cases: a single connection from any of them would be in the log.
    EXPECT_FALSE(Contains(server.Log(), "connection from")) << server.Log();
}

// The same precedence as in the text form: "front" has a width of its own, 3, which wins over the
// 2 in desired.json, and "back" has none and takes the 2.
TEST_F(FleetTest, TheJsonInventoryFormWithSettingsOfItsOwn)
{
    // Of the files it writes, only desired.json is used here; the inventory is replaced by the
    // JSON one.
    StartFleet(2);
    WriteFile(dir.File("inventory.json"),
              R"({"printers": [{"name": "front", "port": ")" + Port(1) +
                  R"(", "settings": {"111": 3}}, {"name": "back", "port": ")" + Port(2) +
                  R"("}]})");
    RunResult run = Fleet({"apply", "--inventory", dir.File("inventory.json"), "--settings",
                           dir.File("desired.json"), "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    FleetLines lines = Parse(run);
    EXPECT_EQ(lines.printers["front"]["settings"]["111"], 3);
    EXPECT_EQ(lines.printers["back"]["settings"]["111"], 2);
}

// ---------------------------------------------------------------------------
// A stop signal during a run.

// Waits, bounded, until every printer has taken the command to enter user
// setting mode (count: Entered) or to leave it (Left).
bool AllGot(const std::vector<std::unique_ptr<HostileTcpPrinter>> &printers,
            int (HostileTcpPrinter::*count)() const)
{
    // 1000 ticks of 20 ms give about 20 seconds before the wait is given up.
    for (int tick = 0; tick < 1000; ++tick) {
        // The count is called through a member pointer, so one loop serves both Entered and Left.
        // One command or more is enough here; a test that needs exactly one checks it afterwards.
        bool all = std::all_of(printers.begin(), printers.end(),
                               [count](const auto &printer) { return ((*printer).*count)() >= 1; });
        if (all) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Printers that read 0 for every setting and never acknowledge user setting
// mode: an apply waits there until its timeout, far beyond the test's bound.
std::vector<std::unique_ptr<HostileTcpPrinter>> MutePrinters(int count)
{
    // Held by pointer, so each printer stays at its address while the vector grows.
    std::vector<std::unique_ptr<HostileTcpPrinter>> printers;
    for (int i = 0; i < count; ++i) {
        printers.push_back(std::make_unique<HostileTcpPrinter>(Misbehaviour::NoAcknowledgement));
    }
    return printers;
}

// Both limits lie far above the 30 seconds the test allows the run after the signal. If the run
// ends within that time, the signal ended it and not a timeout.
const std::vector<std::string> kWaitLong = {"--timeout", "60000", "--deadline", "120000"};

// The exit code follows the shell's convention of 128 plus the signal number: 130 for SIGINT (2),
// 143 for SIGTERM (15), 129 for SIGHUP (1).
struct StopCase {
    int signal;
    const char *name;
    int exitCode;
    bool json;
};

// FleetTest is a ::testing::Test already, so only the parameter interface is added; TestWithParam
// would bring in a second Test base. The server of the fixture stays unstarted.
class FleetStop : public FleetTest, public ::testing::WithParamInterface<StopCase> {};

// Two printers are done, four wait for the acknowledgement, 194 are still to
// come when the signal arrives: the four are sent the leave command and
// reported interrupted, the rest not started, and the run ends at once.
TEST_P(FleetStop, StartsNoPrinterAfterTheSignalAndLeavesUserSettingMode)
{
    const StopCase &c = GetParam();
    std::vector<std::unique_ptr<HostileTcpPrinter>> mute = MutePrinters(4);
    std::string inventory;
    auto sim = [&](int i) {
        inventory += "sim-" + std::to_string(i) +
                     " sim?state=" + dir.File("state-" + std::to_string(i)) + ".json\n";
    };
    // The order of the inventory sets the scene. With four jobs, the first two printers finish and
    // free their places, then the four mute ones take all four jobs and hold them, so nothing
    // behind them can start.
    sim(1);
    sim(2);
    for (std::size_t i = 0; i < mute.size(); ++i) {
        ASSERT_FALSE(mute[i]->Url().empty());
        inventory += "mute-" + std::to_string(i + 1) + " " + mute[i]->Url() + "\n";
    }
    // Printers 3 to 196 are the 194 that must not start; with the two before and the four mute
    // ones the inventory holds 200.
    for (int i = 3; i <= 196; ++i) {
        sim(i);
    }
    WriteFile(dir.File("inventory.txt"), inventory);
    WriteFile(dir.File("desired.json"), R"({"settings": {"111": 2}})");
    std::vector<std::string> args = {kQuillor,
                                     "fleet",
                                     "apply",
                                     "--inventory",
                                     dir.File("inventory.txt"),
                                     "--settings",
                                     dir.File("desired.json"),
                                     "--jobs",
                                     "4"};
    args.insert(args.end(), kWaitLong.begin(), kWaitLong.end());
    if (c.json) {
        args.push_back("--json");
    }
    // Fleet() returns only when the run is over, so the child is handled directly here to send it
    // a signal halfway.
    Child fleet;
    ASSERT_TRUE(fleet.Start(args, {}));
    // Once all four have taken the enter command, every job is held. Signalling earlier could
    // catch a printer that is still being read, or the first two before they are done, and the
    // counts below would vary.
    ASSERT_TRUE(AllGot(mute, &HostileTcpPrinter::Entered));
    ASSERT_TRUE(fleet.Signal(c.signal));
    // Far below the printers' 60 s timeout: the waits end at the signal.
    RunResult run = fleet.Wait(30000);
    ASSERT_FALSE(run.timedOut) << run.err;
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    // Polled again, because the printers may take the command from their sockets a little after
    // the run has exited.
    EXPECT_TRUE(AllGot(mute, &HostileTcpPrinter::Left));
    for (const auto &printer : mute) {
        // AllGot is content with one or more; this makes sure that the leave command was not sent
        // twice.
        EXPECT_EQ(printer->Left(), 1) << printer->Url();
    }
    // Only the two that were done wrote their state files.
    for (int i = 1; i <= 196; ++i) {
        // An empty read stands for a file that was not written, which is expected from number 3
        // on.
        EXPECT_EQ(ReadFile(dir.File("state-" + std::to_string(i) + ".json")).empty(), i > 2) << i;
    }
    const std::string stopLine = "quillor: fleet apply: stopped by " + std::string(c.name) +
                                 ": 4 printers interrupted, 194 not started";
    EXPECT_TRUE(Contains(run.err, stopLine)) << run.err;
    if (!c.json) {
        EXPECT_TRUE(Contains(run.out, "200 printers: 2 changed, 0 unchanged, 0 failed, 4 "
                                      "interrupted, 194 not started: the run was stopped by " +
                                          std::string(c.name)))
            << run.out;
        // The last printer of the inventory still has its place in the table although it was not
        // started.
        EXPECT_TRUE(Contains(run.out, "sim-196")) << run.out;
        // One line for each interrupted printer and the stop, none for those not started.
        EXPECT_EQ(CountLines(run.err), 5) << run.err;
        return;
    }
    // With --json the interrupted printers have records of their own on stdout, so stderr holds
    // the stop line alone.
    EXPECT_EQ(CountLines(run.err), 1) << run.err;
    FleetLines lines = Parse(run);
    nlohmann::json summary = Summary(200, 2, 0, 0, 4, 194);
    // The signal is named only in the summary of a stopped run. In a finished run the key would
    // make the comparison with Summary() fail.
    summary["summary"]["signal"] = c.name;
    EXPECT_EQ(lines.summary.dump(), summary.dump());
    ASSERT_EQ(lines.printers.size(), 200u);
    for (const auto &entry : lines.printers) {
        const nlohmann::json &line = entry.second;
        const std::string &name = entry.first;
        if (name.rfind("mute-", 0) == 0) {
            EXPECT_EQ(line["status"], "interrupted") << line.dump();
            EXPECT_EQ(line["step"], "writing the settings: entering user setting mode");
            const std::string message = line["message"];
            EXPECT_TRUE(Contains(message, "stopped by " + std::string(c.name) +
                                              " before any value was sent; sent the command to "
                                              "leave user setting mode"))
                << message;
            // No value had been sent when the signal came, so the message must not suggest that
            // the settings might be half written.
            EXPECT_FALSE(Contains(message, "sending the values")) << message;
            // The settings were read before the printer was asked to enter user setting mode, so
            // the old value is known even though the write was cut off.
            EXPECT_EQ(line["before"]["111"], 0);
        } else if (name == "sim-1" || name == "sim-2") {
            EXPECT_EQ(line["status"], "changed") << line.dump();
        } else {
            EXPECT_EQ(line["status"], "not_started") << line.dump();
            // A printer that was not started did not reach any step, so it has none to name.
            EXPECT_FALSE(line.contains("step")) << line.dump();
        }
    }
}

// The three signals also cover both forms of output: two cases run with --json and one with the
// table.
INSTANTIATE_TEST_SUITE_P(Signals, FleetStop,
                         ::testing::Values(StopCase{SIGINT, "SIGINT", 130, true},
                                           StopCase{SIGTERM, "SIGTERM", 143, false},
                                           StopCase{SIGHUP, "SIGHUP", 129, true}),
                         [](const ::testing::TestParamInfo<StopCase> &info) {
                             // Gives names such as SIGINTJson and SIGTERMTable. googletest needs
                             // them unique and without characters such as spaces or dashes.
                             return std::string(info.param.name) +
                                    (info.param.json ? "Json" : "Table");
                         });

// ---------------------------------------------------------------------------
// What the fleet writes.

// Names and ports in Latin-1 and with control characters: one record for
// each printer, every byte that is not UTF-8 as \xHH, nothing raw on a terminal.
TEST_F(FleetTest, TextThatIsNotUtf8IsEscapedInEveryOutput)
{
    // E9h is e-acute in Latin-1, but in UTF-8 it opens a sequence of three bytes, so at the end of
    // a name it is invalid.
    const std::string latin = "caf\xE9";
    WriteFile(dir.File("inventory.txt"), latin + " sim?state=" + dir.File(latin + ".json") + "\n" +
                                             "red\x1B[31m\x01 sim?state=" + dir.File("red.json") +
                                             "\n" + "gone " + dir.File("no-device-\xE9") + "\n");
    RunResult json = Fleet({"get", "--inventory", dir.File("inventory.txt"), "--json"});
    EXPECT_EQ(json.exitCode, 1) << json.err;
    FleetLines lines = Parse(json);
    // The two simulated printers are read well; the third has a device path that does not exist
    // and fails at opening.
    EXPECT_EQ(lines.summary.dump(), Summary(3, 0, 2, 1).dump());
    ASSERT_EQ(lines.printers.size(), 3u) << json.out;
    // The escape is part of the text here: the name in the output holds a backslash, an x and two
    // hex digits, and it is looked up in that form. The port is escaped in the same way.
    EXPECT_EQ(lines.printers["caf\\xE9"]["port"], "sim?state=" + dir.File("caf\\xE9.json"));
    EXPECT_EQ(lines.printers["caf\\xE9"]["status"], "ok");
    EXPECT_EQ(lines.printers["red\\x1B[31m\\x01"]["status"], "ok");
    EXPECT_TRUE(Contains(lines.printers["gone"]["message"], "no-device-\\xE9"))
        << lines.printers["gone"].dump();
    EXPECT_TRUE(ShowsSafely(json.out)) << json.out;

    RunResult text = Fleet({"get", "--inventory", dir.File("inventory.txt")});
    EXPECT_EQ(text.exitCode, 1) << text.err;
    EXPECT_TRUE(ShowsSafely(text.out)) << text.out;
    EXPECT_TRUE(ShowsSafely(text.err)) << text.err;
    // The two spaces show that the name in the table ends after the escape.
    EXPECT_TRUE(Contains(text.out, "caf\\xE9  ")) << text.out;
    EXPECT_TRUE(Contains(text.err, "gone (" + dir.File("no-device-\\xE9") + "): opening the port"))
        << text.err;

    // A usage error that quotes the inventory.
    WriteFile(dir.File("twice.txt"), latin + " sim\n" + latin + " sim?state=\n");
    // The two ports in this file differ, so the repeated name is the only fault, and the quoted
    // name must be escaped as in the other outputs.
    RunResult twice = Fleet({"get", "--inventory", dir.File("twice.txt")});
    EXPECT_EQ(twice.exitCode, 2);
    EXPECT_TRUE(Contains(twice.err, "the name \"caf\\xE9\" is given twice")) << twice.err;
    EXPECT_TRUE(ShowsSafely(twice.err)) << twice.err;
}

// A printer that prints and then does not answer the read of its settings
// printed: it is not among the failed ones, so that a run again for those
// does not print its chart twice.
TEST_F(FleetTest, TestPrintThatPrintedIsReportedPrintedWhenTheReadAfterItFails)
{
    HostileTcpPrinter silent(Misbehaviour::Silent);
    ASSERT_FALSE(silent.Url().empty());
    WriteFile(dir.File("inventory.txt"),
              "silent " + silent.Url() + "\nsteady sim?state=" + dir.File("steady.json") + "\n");
    // The short timeout keeps the wait for the silent printer brief.
    RunResult json = Fleet(
        {"test-print", "--inventory", dir.File("inventory.txt"), "--json", "--timeout", "300"});
    // A read that fails after the print does not count as a failure, so the exit code stays 0 and
    // both printers stand among the good ones.
    EXPECT_EQ(json.exitCode, 0) << json.err;
    FleetLines lines = Parse(json);
    EXPECT_EQ(lines.summary.dump(), Summary(2, 0, 2, 0).dump());
    const nlohmann::json &printed = lines.printers["silent"];
    EXPECT_EQ(printed["status"], "ok") << printed.dump();
    // A value that could not be read is given as null and not left out, so a script finds the key
    // in either case.
    EXPECT_EQ(printed["settings"]["111"], nullptr);
    EXPECT_FALSE(printed.contains("step")) << printed.dump();
    EXPECT_TRUE(Contains(printed["warning"],
                         "the chart was printed, but reading the settings after it failed: "
                         "setting 111"))
        << printed.dump();
    // The warning key is there only when there is something to warn of.
    EXPECT_FALSE(lines.printers["steady"].contains("warning"));

    RunResult text =
        Fleet({"test-print", "--inventory", dir.File("inventory.txt"), "--timeout", "300"});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_TRUE(Contains(text.out, "2 printers: 2 ok, 0 failed")) << text.out;
    // Without --json the warning goes to stderr with the name and port of the printer, and the
    // table still counts the printer as ok.
    EXPECT_TRUE(Contains(text.err, "silent (" + silent.Url() + "): the chart was printed"))
        << text.err;
}

// More printers at a time than the limit of open files allows: the jobs are
// cut to what fits, said once, and every printer succeeds.
TEST_F(FleetTest, JobsAreCutToTheLimitOfOpenFiles)
{
    StartFleet(200);
    // The shell lowers the limit for itself only, so the server that is already running keeps its
    // own. The word after the script becomes $0 and the rest "$@", which passes each argument on
    // unchanged. exec puts quillor in the place of the shell, so the exit code and the time bound
    // are its own.
    RunResult run = RunChild({"/bin/sh", "-c", "ulimit -n 40 && exec \"$0\" \"$@\"", kQuillor,
                              "fleet", "get", "--inventory", dir.File("inventory.txt"), "--jobs",
                              "1024", "--json", "--timeout", "5000"},
                             {}, kFleetRunBoundMs);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Parse(run).summary.dump(), Summary(200, 0, 200, 0).dump()) << run.err;
    // The single line is the notice about the cut, given once for the whole run and not for each
    // printer.
    EXPECT_EQ(CountLines(run.err), 1) << run.err;
    EXPECT_TRUE(Contains(run.err, "printers at a time, not 1024: the limit of open files "
                                  "(ulimit -n) is 40"))
        << run.err;
    EXPECT_FALSE(Contains(run.err, "Too many open files")) << run.err;
}

// stdout on a full disk, or on a pipe whose reader has gone (| head -1).
TEST_F(FleetTest, AnOutputThatFailsIsToldByItsCause)
{
    StartFleet(200);
    // Only two jobs at a time, so that most of the 200 printers are still to come when the output
    // breaks in the second run.
    const std::vector<std::string> get = {
        kQuillor, "fleet",  "get", "--inventory", dir.File("inventory.txt"),
        "--json", "--jobs", "2"};
    // Every write to /dev/full fails with "no space left on device", which stands in for a full
    // disk.
    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    // The middle descriptor becomes the stdout of the child; stderr is still collected, so the
    // message can be checked.
    RunResult onFull = RunChildWith(get, {}, {-1, full, -1}, kFleetRunBoundMs);
    close(full);
    EXPECT_EQ(onFull.exitCode, 1) << onFull.err;
    EXPECT_EQ(CountLines(onFull.err), 1) << onFull.err;
    EXPECT_TRUE(Contains(onFull.err, "quillor: fleet: no space left on the output (stdout) (the "
                                     "command itself succeeded, but its output is lost)"))
        << onFull.err;

    // The log grows over the whole test and holds the connections of the first run too, so the
    // second run is measured by the difference from the count before it.
    auto connections = [this] {
        std::size_t count = 0;
        for (const std::string &line : Lines(server.Log())) {
            count += Contains(line, "connection from") ? 1u : 0u;
        }
        return count;
    };
    const std::size_t before = connections();
    // Both ends are closed on exec, so the child gets only the copy made for its stdout. With the
    // read end closed before the start, the first write already finds no reader.
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    close(ends[0]); // the reader has gone
    RunResult closed = RunChildWith(get, {}, {-1, ends[1], -1}, kFleetRunBoundMs);
    close(ends[1]);
    // 128 + 13 = 141 on Linux, the code a shell shows for a program ended by SIGPIPE. Nothing goes
    // to stderr, since a reader that stops early, as head does, is no error worth a message.
    EXPECT_EQ(closed.exitCode, 128 + SIGPIPE) << closed.err;
    EXPECT_EQ(closed.err, "");
    // The closed output stopped the run: no further printer was reached.
    EXPECT_LT(connections() - before, 200u) << server.Log();
}

// Needs no fixture, since no server is meant to come up. Printer numbers run from 1 to the count,
// so with three printers both 0 and 4 are refused, and a single state file cannot be combined with
// a count.
TEST(FleetServer, RefusesBadFleetArguments)
{
    const std::vector<std::vector<std::string>> cases = {
        {kSim, "--pty", "--count", "2"},
        {kSim, "--listen", "127.0.0.1:0", "--count", "0"},
        {kSim, "--listen", "127.0.0.1:0", "--count", "3", "--faulty", "4:no-reply"},
        {kSim, "--listen", "127.0.0.1:0", "--count", "3", "--faulty", "no-reply"},
        {kSim, "--listen", "127.0.0.1:0", "--count", "3", "--faulty", "0:no-reply"},
        {kSim, "--listen", "127.0.0.1:0", "--count", "3", "--faulty", "2:loud"},
        {kSim, "--listen", "127.0.0.1:0", "--count", "3", "--state", "x.json"},
    };
    for (const auto &args : cases) {
        // A server that accepted the arguments would go on running, so the bound of 10 seconds
        // turns that mistake into a failed check instead of a test that hangs.
        RunResult run = RunChild(args, {}, 10000);
        EXPECT_EQ(run.exitCode, 2) << args.back() << run.err;
        EXPECT_NE(run.err.find("quillor-printer-sim: "), std::string::npos) << run.err;
    }
    RunResult help = RunChild({kSim, "--help"}, {}, 10000);
    for (const char *option : {"--count", "--state-dir", "--faulty"}) {
        EXPECT_TRUE(Contains(help.out, option)) << option;
    }
}

} // namespace
} // namespace quillor::test
