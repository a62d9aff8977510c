// What the quillor command answers, as a user or a script relies on it: the
// exit status and a message for every failure (also of its own output), one
// JSON object for every exit with --json, bounded input, the order of the
// settings, stop signals during set, and one state file shared by
// concurrent runs. Every child is bounded in time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "hostile_printer.h"
#include "program_test.h"
#include "screen.h"
#include "text.h"

namespace quillor::test {
namespace {

std::string Joined(const std::vector<std::string> &args)
{
    std::string joined;
    for (const std::string &arg : args) {
        joined += arg + " ";
    }
    return joined;
}

class AnswerTest : public ProgramTest {
protected:
    // Closed with the fixture.
    void CloseAtTearDown(int fd) { m_fds.push_back(fd); }

    // A file of dir opened for reading, closed with the fixture.
    int OpenForReading(const std::string &path)
    {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            m_fds.push_back(fd);
        }
        return fd;
    }

    void TearDown() override
    {
        for (int fd : m_fds) {
            close(fd);
        }
    }

private:
    std::vector<int> m_fds;
};

// ---------------------------------------------------------------------------
// Output that cannot be written is a failure.

class OutputToAFullDisk : public AnswerTest,
                          public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(OutputToAFullDisk, ExitsOneAndSaysSo)
{
    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    std::vector<std::string> args = {"--port", "sim?state=" + dir.File("state.json")};
    args.insert(args.end(), GetParam().begin(), GetParam().end());
    RunResult run = Quillor(args, {-1, full, -1});
    close(full);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(Contains(run.err, "no space left on the output")) << run.err;
    EXPECT_EQ(run.err.rfind("quillor: ", 0), 0u) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Commands, OutputToAFullDisk,
                         ::testing::Values(std::vector<std::string>{"get"},
                                           std::vector<std::string>{"get", "--json"},
                                           std::vector<std::string>{"set", "111=4"},
                                           std::vector<std::string>{"--help"}),
                         [](const ::testing::TestParamInfo<std::vector<std::string>> &info) {
                             std::string name;
                             for (const std::string &arg : info.param) {
                                 for (char c : arg) {
                                     if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
                                         name += c;
                                     }
                                 }
                             }
                             return name;
                         });

// ---------------------------------------------------------------------------
// --json: one object on stdout for every exit.

struct JsonExitCase {
    const char *name;
    std::vector<std::string> args;
    int exitCode;
    const char *message; // in error.message
};

void PrintTo(const JsonExitCase &c, std::ostream *os) { *os << c.name; }

class JsonForEveryExit : public AnswerTest, public ::testing::WithParamInterface<JsonExitCase> {};

TEST_P(JsonForEveryExit, WritesOneObjectWithOkFalse)
{
    const JsonExitCase &c = GetParam();
    RunResult run = Quillor(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    nlohmann::json out = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(out.is_object()) << "stdout: " << run.out;
    EXPECT_EQ(out["ok"], false);
    EXPECT_EQ(out["exit_status"], c.exitCode);
    for (const char *key : {"command", "port", "virtual_printer", "result", "result_name"}) {
        EXPECT_TRUE(out.contains(key)) << key;
    }
    ASSERT_TRUE(out["error"].is_object()) << run.out;
    EXPECT_TRUE(Contains(out["error"]["message"].get<std::string>(), c.message)) << run.out;
    EXPECT_EQ(CountLines(run.err), 1) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Exits, JsonForEveryExit,
    ::testing::Values(
        JsonExitCase{"ConnectionRefused",
                     {"--json", "--port", "tcp://127.0.0.1:1", "get"},
                     1,
                     "cannot connect to tcp://127.0.0.1:1"},
        JsonExitCase{"ValueTooLarge", {"--json", "set", "111=99999"}, 2, "from 0 to 65535"},
        JsonExitCase{"UnknownOption", {"--json", "--bogus", "get"}, 2, "\"--bogus\""},
        JsonExitCase{"UnknownCommand", {"--json", "print"}, 2, "unknown command \"print\""},
        JsonExitCase{"NoCommand", {"--json"}, 2, "give a command"},
        JsonExitCase{"BadTimeout", {"get", "--json", "--timeout", "0"}, 2, "--timeout"},
        JsonExitCase{"UnknownPort", {"--json", "--port", "usb0", "get"}, 2, "unknown port"},
        JsonExitCase{
            "MissingFile", {"--json", "set", "--from", "/no/such/file.json"}, 2, "cannot be read"},
        JsonExitCase{"PrinterFails",
                     {"--json", "--port", "sim?state=+no-reply", "set", "111=1"},
                     1,
                     "entering user setting mode failed: the printer did not answer"}),
    [](const ::testing::TestParamInfo<JsonExitCase> &info) { return info.param.name; });

// quillor fleet keeps the rule: a usage error with --json is one object too,
// wherever --json stands and whatever is wrong.
TEST_F(AnswerTest, FleetUsageErrorsWithJsonWriteOneObject)
{
    WriteFile(dir.File("inventory.txt"), "a sim?state=\n");
    const std::pair<std::vector<std::string>, const char *> cases[] = {
        {{"fleet", "--json"}, "give a command"},
        {{"fleet", "--json", "print"}, "unknown command \"print\""},
        {{"fleet", "get", "--json"}, "give --inventory FILE"},
        {{"fleet", "get", "--json", "--jobs", "0"}, "--jobs"},
        {{"fleet", "apply", "--inventory", dir.File("inventory.txt"), "--json"},
         "give --settings FILE"},
        {{"fleet", "--json", "get", "--inventory", dir.File("missing.txt")}, "missing.txt"},
        {{"fleet", "apply", "--json", "--inventory", dir.File("inventory.txt"), "--settings",
          dir.File("inventory.txt")},
         "not valid JSON"},
    };
    for (const auto &[args, reason] : cases) {
        SCOPED_TRACE(Joined(args));
        RunResult run = Quillor(args);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_EQ(CountLines(run.out), 1) << run.out;
        nlohmann::json out = nlohmann::json::parse(run.out, nullptr, false);
        ASSERT_TRUE(out.is_object()) << "stdout: " << run.out;
        EXPECT_EQ(out["ok"], false);
        EXPECT_EQ(out["exit_status"], 2);
        EXPECT_EQ(out["error"]["step"], "checking the command line");
        EXPECT_TRUE(Contains(out["error"]["message"].get<std::string>(), reason)) << run.out;
        EXPECT_EQ(CountLines(run.err), 1) << run.err;
    }
    // Without --json, the line alone.
    RunResult text = Quillor({"fleet", "get"});
    EXPECT_EQ(text.exitCode, 2);
    EXPECT_TRUE(text.out.empty()) << text.out;
}

// Standard input that never ends (its writer stays open, silent): the
// deadline ends the wait, and the run still writes its one object.
TEST_F(AnswerTest, StandardInputThatNeverEndsStillGivesOneJsonObject)
{
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    CloseAtTearDown(pipeFds[0]);
    CloseAtTearDown(pipeFds[1]);
    RunResult run =
        Quillor({"--json", "--deadline", "1000", "--port", "sim?state=", "set", "--from", "-"},
                {pipeFds[0]});
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    nlohmann::json out = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(out.is_object()) << "stdout: " << run.out;
    EXPECT_EQ(out["ok"], false);
    EXPECT_EQ(out["exit_status"], 1);
    EXPECT_TRUE(Contains(out["error"]["message"].get<std::string>(), "standard input")) << run.out;
    EXPECT_EQ(CountLines(run.err), 1) << run.err;
}

// ---------------------------------------------------------------------------
// set --from: bounded, from standard input too, refused in one short line.

struct FromCase {
    const char *name;
    const char *path; // null: the text below in a file of dir
    std::string text;
    bool onStandardInput;
    const char *reason;
};

void PrintTo(const FromCase &c, std::ostream *os) { *os << c.name; }

class SetFromRefuses : public AnswerTest, public ::testing::WithParamInterface<FromCase> {};

TEST_P(SetFromRefuses, WithExitTwoAndOneShortLine)
{
    const FromCase &c = GetParam();
    std::string path = c.path != nullptr ? c.path : dir.File("in.json");
    if (c.path == nullptr) {
        WriteFile(path, c.text);
    }
    ChildStreams streams;
    if (c.onStandardInput) {
        streams.in = OpenForReading(path);
        ASSERT_GE(streams.in, 0) << path;
    }
    RunResult run = Quillor({"--port", "sim?state=" + dir.File("state.json"), "set", "--from",
                             c.onStandardInput ? "-" : path},
                            streams);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(CountLines(run.err), 1) << run.err;
    EXPECT_TRUE(Contains(run.err, c.reason)) << run.err;
    EXPECT_LT(run.err.size(), 400u) << "a short message";
    EXPECT_TRUE(run.out.empty()) << run.out;
    // Nothing reached the printer, so it saved nothing.
    EXPECT_NE(access(dir.File("state.json").c_str(), F_OK), 0);
}

std::string Nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

INSTANTIATE_TEST_SUITE_P(
    Files, SetFromRefuses,
    ::testing::Values(
        FromCase{"Zeros", "/dev/zero", "", false, "larger than the limit of 1024 KiB"},
        FromCase{"RandomBytes", "/dev/urandom", "", false, "larger than the limit of 1024 KiB"},
        FromCase{"ZerosOnStandardInput", "/dev/zero", "", true,
                 "standard input: larger than the limit of 1024 KiB"},
        FromCase{"NumberOverflow", nullptr, R"({"settings":{"111":1e400}})", false, "malformed"},
        FromCase{"NotAWholeNumber", nullptr, R"({"settings":{"111":1e2}})", false,
                 "setting 111 must be a whole number from 0 to 65535, not 1e2"},
        FromCase{"SettingTwice", nullptr, R"({"settings":{"111":1,"111":2}})", false,
                 "setting 111 given twice"},
        FromCase{"SettingTwiceInTwoForms", nullptr, R"({"settings":{"111":1,"0111":2}})", false,
                 "setting 111 given twice"},
        FromCase{"SettingsTwice", nullptr, R"({"settings":{"111":1},"settings":{"8":2}})", false,
                 "\"settings\" given twice"},
        FromCase{"DeepValue", nullptr, "{\"settings\":{\"111\":" + Nested(100000) + "}}", false,
                 "setting 111 must be a whole number from 0 to 65535, not an array"},
        FromCase{"DeepElsewhere", nullptr,
                 "{\"other\":" + Nested(100000) + ",\"settings\":{\"111\":1}}", false,
                 "malformed: arrays and objects nest deeper than 32 levels"},
        FromCase{
            "NotUtf8", nullptr, "{\"settings\":{\"111\":1,\"\xff\":2}}", true,
            "standard input: malformed, not valid JSON: parse error at line 1, column 23: syntax "
            "error while parsing object key - invalid string: ill-formed UTF-8 byte; last "
            "read: '\"\\xFF'"}),
    [](const ::testing::TestParamInfo<FromCase> &info) { return info.param.name; });

TEST_F(AnswerTest, SetFromStandardInputWritesTheFilesValuesInItsOrder)
{
    WriteFile(dir.File("in.json"), R"({"settings": {"9": 40, "111": 7}})");
    int in = OpenForReading(dir.File("in.json"));
    ASSERT_GE(in, 0);
    RunResult run =
        Quillor({"--port", "sim?state=" + dir.File("state.json"), "set", "--from", "-"}, {in});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "\nwrote 9=40 111=7 (read back: the same)\n")) << run.out;
}

// ---------------------------------------------------------------------------
// The order of the settings, null in a saved file, text that is not UTF-8.

struct OrderCase {
    std::vector<std::string> assignments;
    const char *text;
    const char *json; // "written", dumped
};

void PrintTo(const OrderCase &c, std::ostream *os) { *os << Joined(c.assignments); }

class SetKeepsTheUsersOrder : public AnswerTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(SetKeepsTheUsersOrder, InTextAndJson)
{
    std::vector<std::string> args = {"--port", "sim?state=", "set"};
    args.insert(args.end(), GetParam().assignments.begin(), GetParam().assignments.end());
    RunResult text = Quillor(args);
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_TRUE(
        Contains(text.out, std::string("\n") + GetParam().text + " (read back: the same)\n"))
        << text.out;
    args.push_back("--json");
    RunResult json = Quillor(args);
    ASSERT_EQ(json.exitCode, 0) << json.err;
    nlohmann::ordered_json out = nlohmann::ordered_json::parse(json.out);
    EXPECT_EQ(out["written"].dump(), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, SetKeepsTheUsersOrder,
    ::testing::Values(OrderCase{{"111=2", "8=5"}, "wrote 111=2 8=5", R"({"111":2,"8":5})"},
                      OrderCase{{"8=5", "111=2"}, "wrote 8=5 111=2", R"({"8":5,"111":2})"},
                      OrderCase{{"9=1", "112=3", "8=0", "111=65535"},
                                "wrote 9=1 112=3 8=0 111=65535",
                                R"({"9":1,"112":3,"8":0,"111":65535})"}));

TEST_F(AnswerTest, AFailedReadIsNullAndSetFromRestoresTheOthers)
{
    const std::string first = "sim?state=" + dir.File("first.json");
    ASSERT_EQ(Quillor({"--port", first, "set", "111=7", "112=8", "8=9", "9=10"}).exitCode, 0);
    // The virtual printer drops the connection at the request for 112.
    RunResult saved = Quillor({"--port", first + "+drop-after=1", "get", "--json"});
    ASSERT_EQ(saved.exitCode, 1) << saved.err;
    nlohmann::json backup = nlohmann::json::parse(saved.out);
    EXPECT_EQ(backup["settings"],
              nlohmann::json::parse(R"({"111": 7, "112": null, "8": null, "9": null})"));
    ASSERT_EQ(backup["errors"].size(), 3u);
    EXPECT_EQ(backup["errors"][0]["setting"], 112);
    WriteFile(dir.File("backup.json"), saved.out);

    const std::string second = "sim?state=" + dir.File("second.json");
    ASSERT_EQ(Quillor({"--port", second, "set", "111=1", "112=2"}).exitCode, 0);
    RunResult restore = Quillor({"--port", second, "set", "--from", dir.File("backup.json")});
    ASSERT_EQ(restore.exitCode, 0) << restore.err;
    EXPECT_TRUE(Contains(
        restore.out, "\nwrote 111=7 (read back: the same)\nskipped 112, 8, 9: the file holds null"))
        << restore.out;
    RunResult json =
        Quillor({"--port", second, "set", "--from", dir.File("backup.json"), "--json"});
    EXPECT_EQ(nlohmann::json::parse(json.out)["skipped"], nlohmann::json({"112", "8", "9"}));
    nlohmann::json after = nlohmann::json::parse(Quillor({"--port", second, "get", "--json"}).out);
    EXPECT_EQ(after["settings"], nlohmann::json::parse(R"({"111": 7, "112": 2, "8": 2, "9": 3})"));
}

TEST_F(AnswerTest, TextThatIsNotUtf8IsShownEscaped)
{
    RunResult text = Quillor({"--port", "sim?state=", "set",
                              "1\xff"
                              "1=3"});
    EXPECT_EQ(text.exitCode, 2);
    EXPECT_TRUE(Contains(text.err, "\"1\\xFF1=3\": only the settings 111, 112, 8 and 9 exist"))
        << text.err;
    RunResult json = Quillor({"--port", "sim?state=", "set",
                              "1\xff"
                              "1=3",
                              "--json"});
    nlohmann::json out = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_FALSE(out.is_discarded()) << json.out;
    EXPECT_TRUE(Contains(out["error"]["message"].get<std::string>(), "1\\xFF1=3")) << json.out;
}

// ---------------------------------------------------------------------------
// User setting mode: left by set itself after a failure while the port
// works, told when it may be left on, left on a stop signal. The step, the
// JSON and the message agree for each way the printer fails.

struct ModeCase {
    const char *name;
    const char *faults; // of the virtual printer
    const char *step;
    int result;      // the library's result of the call that failed
    bool notWritten; // the printer stopped before the values were sent
    bool left;       // it may be in user setting mode
    bool sentWhole;  // the write went out whole, leave command too (written lists it)
    // What the message says of the command to leave user setting mode that
    // set sent after the failure; null when it sent none.
    const char *leave;
};

void PrintTo(const ModeCase &c, std::ostream *os) { *os << c.name; }

class UserSettingMode : public AnswerTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(UserSettingMode, IsLeftBySetWhileThePortWorksAndToldWhenItMayBeLeftOn)
{
    const ModeCase &c = GetParam();
    RunResult run =
        Quillor({"--json", "--port", std::string("sim?state=+") + c.faults, "set", "111=1"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    nlohmann::json out = nlohmann::json::parse(run.out);
    const nlohmann::json &error = out["error"];
    EXPECT_EQ(error["step"], c.step) << run.out;
    EXPECT_EQ(out["result"], c.result) << run.out;
    EXPECT_EQ(error["not_written"], c.notWritten) << run.out;
    EXPECT_EQ(error["left_in_user_setting_mode"], c.left) << run.out;
    EXPECT_EQ(out["written"], c.sentWhole ? nlohmann::json({{"111", 1}}) : nlohmann::json::object())
        << run.out;
    const std::string message = error["message"].get<std::string>();
    EXPECT_EQ(Contains(run.err, message), true) << run.err;
    EXPECT_EQ(Contains(message, "the printer may still be in user setting mode"), c.left)
        << message;
    EXPECT_EQ(Contains(message, "it is in normal mode"), c.leave != nullptr && !c.left) << message;
    EXPECT_EQ(Contains(message, "command to leave user setting mode"), c.leave != nullptr)
        << message;
    if (c.leave != nullptr) {
        EXPECT_TRUE(Contains(message, c.leave)) << message;
    }
    // The message says no more than the keys: nothing sent, or perhaps taken.
    EXPECT_EQ(Contains(message, "no value was sent"), c.notWritten) << message;
    EXPECT_EQ(Contains(message, "may or may not have taken the values"),
              !c.notWritten && !c.sentWhole)
        << message;
    EXPECT_EQ(Contains(message, "the values were sent whole"), c.sentWhole) << message;
    // No leave command came to the virtual printer out of user setting mode.
    for (const nlohmann::json &complaint : out["sim"]["complaints"]) {
        EXPECT_FALSE(Contains(complaint.get<std::string>(), "leave user setting mode"))
            << complaint;
    }
}

const char kEntering[] = "entering user setting mode";
const char kBeforeTheAcknowledgement[] = "initialising the printer and entering user setting mode";
const char kLeft[] = "; no value was sent; sent the command to leave user setting mode and the "
                     "printer took it: it is in normal mode";
const char kNotLeft[] = "; the command to leave user setting mode could not be sent either: the "
                        "printer may still be in user setting mode and may or may not have taken "
                        "the values";

INSTANTIATE_TEST_SUITE_P(
    Faults, UserSettingMode,
    ::testing::Values(
        // The enter command went out, no acknowledgement came: the printer
        // may have entered the mode (or acknowledge it late); the port still
        // works and the virtual printer takes the leave command at once.
        ModeCase{"NoReply", "no-reply", kEntering, -64, true, false, false, kLeft},
        // 15h 00h instead of the acknowledgement: it stays in normal mode.
        ModeCase{"NoAcknowledgement", "no-ack", kEntering, -50, true, false, false, nullptr},
        ModeCase{"DropBeforeEntering", "drop-after=2", kBeforeTheAcknowledgement, -60, true, false,
                 false, nullptr},
        ModeCase{"BusyFromTheStart", "busy=6", "initialising the printer", -50, true, false, false,
                 nullptr},
        // The connection is gone: the leave command cannot follow.
        ModeCase{"DropAtTheValues", "drop-after=5", "sending the values", -60, false, true, false,
                 kNotLeft},
        ModeCase{"DropAtTheLeaveCommand", "drop-after=6", "sending the values", -60, false, true,
                 false, kNotLeft},
        // The leave command went out whole; only the read-back failed.
        ModeCase{"DropAtTheReadBack", "drop-after=7", "reading the written settings back", -60,
                 false, false, true, nullptr},
        ModeCase{"AnotherSettingReadBack", "other-setting", "reading the written settings back",
                 -50, false, false, true, nullptr}),
    [](const ::testing::TestParamInfo<ModeCase> &info) { return info.param.name; });

// Over a stream the port's taking the leave command shows nothing: set reads
// a written setting after it, and only an answer shows that the printer had
// it. Neither printer acknowledges user setting mode.
TEST_F(AnswerTest, OverAStreamSetSaysLeftOnlyWhenThePrinterAnswersAfterTheLeaveCommand)
{
    const struct {
        Misbehaviour printer;
        bool left;
        const char *leave;
    } cases[] = {
        {Misbehaviour::NoAcknowledgement, false,
         "; no value was sent; sent the command to leave user setting mode and the printer took "
         "it: it is in normal mode"},
        {Misbehaviour::Silent, true,
         "; no value was sent; sent the command to leave user setting mode, but the printer did "
         "not answer a read after it (the printer did not answer in time (QUILLOR_ERR_TIMEOUT, "
         "-64); "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(MisbehaviourName(c.printer));
        HostileTcpPrinter printer(c.printer);
        ASSERT_FALSE(printer.Url().empty());
        RunResult run =
            Quillor({"--json", "--port", printer.Url(), "--timeout", "300", "set", "111=1"});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        nlohmann::json out = nlohmann::json::parse(run.out, nullptr, false);
        ASSERT_TRUE(out.is_object()) << run.out;
        EXPECT_EQ(out["error"]["step"], "entering user setting mode");
        EXPECT_EQ(out["error"]["left_in_user_setting_mode"], c.left);
        const std::string message = out["error"]["message"].get<std::string>();
        EXPECT_TRUE(Contains(message, c.leave)) << message;
        EXPECT_EQ(Contains(message, "the printer may still be in user setting mode"), c.left)
            << message;
        if (c.printer == Misbehaviour::NoAcknowledgement) {
            // The printer had one leave command, before the read it answered.
            EXPECT_EQ(printer.Left(), 1);
        }
    }
}

// set and fleet apply read back what they wrote alike: the same step and
// the same words for a read that fails and for a printer that forgets.
TEST_F(AnswerTest, SetAndFleetApplyTellAFailedReadBackAlike)
{
    HostileTcpPrinter forgetful(Misbehaviour::Forgetful);
    ASSERT_FALSE(forgetful.Url().empty());
    WriteFile(dir.File("desired.json"), R"({"settings": {"111": 2, "8": 1}})");
    // Fleet apply reads the four settings before it writes: four commands
    // more before the read-back, where the printer drops the connection.
    const std::pair<std::string, std::string> ports[] = {
        {"sim?state=+drop-after=7", "sim?state=+drop-after=11"},
        {forgetful.Url(), forgetful.Url()},
    };
    for (const auto &[setPort, fleetPort] : ports) {
        SCOPED_TRACE(setPort);
        RunResult set = Quillor({"--json", "--port", setPort, "set", "111=2", "8=1"});
        ASSERT_EQ(set.exitCode, 1) << set.err;
        nlohmann::json setError = nlohmann::json::parse(set.out)["error"];

        WriteFile(dir.File("inventory.txt"), "p " + fleetPort + "\n");
        RunResult apply = Quillor({"fleet", "apply", "--inventory", dir.File("inventory.txt"),
                                   "--settings", dir.File("desired.json"), "--json"});
        ASSERT_EQ(apply.exitCode, 1) << apply.err;
        nlohmann::json printer =
            nlohmann::json::parse(apply.out.substr(0, apply.out.find('\n')), nullptr, false);
        ASSERT_TRUE(printer.is_object()) << apply.out;
        EXPECT_EQ(printer["step"], setError["step"]);
        EXPECT_EQ(setError["message"], printer["step"].get<std::string>() +
                                           " failed: " + printer["message"].get<std::string>());
    }
}

// The printer side of a pseudo-terminal, read and written by the test.
class PrinterTerminal {
public:
    PrinterTerminal()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0) {
            m_path = ptsname(m_master);
        }
    }
    ~PrinterTerminal()
    {
        if (m_master >= 0) {
            close(m_master);
        }
    }
    PrinterTerminal(const PrinterTerminal &) = delete;
    PrinterTerminal &operator=(const PrinterTerminal &) = delete;

    const std::string &Path() const { return m_path; }

    // Reads until what the host sent ends with tail, at most timeoutMs.
    bool AwaitTail(const std::string &tail, int timeoutMs)
    {
        for (int waited = 0; waited < timeoutMs; waited += 20) {
            if (m_heard.size() >= tail.size() &&
                m_heard.compare(m_heard.size() - tail.size(), tail.size(), tail) == 0) {
                return true;
            }
            pollfd wait = {m_master, POLLIN, 0};
            if (poll(&wait, 1, 20) > 0) {
                char buffer[256];
                ssize_t n = read(m_master, buffer, sizeof buffer);
                if (n > 0) {
                    m_heard.append(buffer, static_cast<std::size_t>(n));
                }
            }
        }
        return false;
    }
    // Reads until what the host sent holds text, at most timeoutMs.
    bool AwaitText(const std::string &text, int timeoutMs)
    {
        for (int waited = 0; waited < timeoutMs; waited += 20) {
            if (m_heard.find(text) != std::string::npos) {
                return true;
            }
            AwaitTail(text, 20);
        }
        return false;
    }
    bool Send(const std::string &bytes) const
    {
        return write(m_master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    const std::string &Heard() const { return m_heard; }

private:
    int m_master = -1;
    std::string m_path;
    std::string m_heard;
};

const std::string kEnterCommand("\x1D\x28\x45\x03\x00\x01\x49\x4E", 8);
const std::string kLeaveCommand("\x1D\x28\x45\x04\x00\x02\x4F\x55\x54", 9);
const std::string kEnterAcknowledged = std::string("\x37\x20\x00", 3);

struct SignalCase {
    const char *name;
    int signal;
    int exitCode;
    bool json;
    bool terminal; // stderr on a terminal: the progress bar is drawn, then cleared
};

void PrintTo(const SignalCase &c, std::ostream *os) { *os << c.name; }

class StopSignal : public AnswerTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(StopSignal, DuringSetLeavesUserSettingModeAndSaysSo)
{
    const SignalCase &c = GetParam();
    PrinterTerminal printer;
    ASSERT_FALSE(printer.Path().empty());
    std::vector<std::string> args = {kQuillor, "--port", printer.Path(), "--timeout",
                                     "20000",  "set",    "111=7"};
    if (c.json) {
        args.push_back("--json");
    }
    Screen screen;
    ChildStreams streams;
    if (c.terminal) {
        ASSERT_GE(screen.Slave(), 0);
        streams.err = screen.Slave();
    }
    Child quillor;
    ASSERT_TRUE(quillor.Start(args, Env(), streams));
    ASSERT_TRUE(printer.AwaitTail(kEnterCommand, 10000))
        << "no enter command; heard " << printer.Heard().size() << " bytes";
    // The signal is pending before the acknowledgement can be read: the
    // host is stopped in user setting mode, at its next port call.
    ASSERT_TRUE(quillor.Signal(c.signal));
    ASSERT_TRUE(printer.Send(kEnterAcknowledged));
    EXPECT_TRUE(printer.AwaitTail(kLeaveCommand, 10000)) << "no leave command";
    RunResult run = quillor.Wait(20000);
    if (c.terminal) {
        run.err = screen.Shown();
        // The bar was drawn at the step that entered user setting mode, and
        // its line cleared before the message.
        EXPECT_TRUE(Contains(run.err, "\rset [###")) << run.err;
        EXPECT_TRUE(Contains(run.err, "\r\033[Kquillor: set: ")) << run.err;
    }
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    const std::string name = c.name;
    EXPECT_TRUE(Contains(run.err, "quillor: set: stopped by " + name +
                                      "; sent the command to leave user setting mode\n"))
        << run.err;
    EXPECT_FALSE(Contains(run.err, "may still be in user setting mode")) << run.err;
    if (c.json) {
        nlohmann::json out = nlohmann::json::parse(run.out, nullptr, false);
        ASSERT_TRUE(out.is_object()) << run.out;
        EXPECT_EQ(out["ok"], false);
        EXPECT_EQ(out["signal"], name);
        EXPECT_EQ(out["exit_status"], c.exitCode);
        EXPECT_EQ(out["error"]["left_in_user_setting_mode"], false);
    } else {
        // The line written before the signal is not lost.
        EXPECT_EQ(run.out.rfind("port: " + printer.Path() + "\n", 0), 0u) << run.out;
    }
}

// A printer that acknowledges, takes the values and the leave command, then
// trickles its reply to the read-back a byte at a time without ending it:
// the deadline ends the read-back, and the printer is back in normal mode.
TEST_F(AnswerTest, TheDeadlineReachedDuringTheReadBackFailsTheReadBackNotTheWrite)
{
    PrinterTerminal printer;
    ASSERT_FALSE(printer.Path().empty());
    Child quillor;
    ASSERT_TRUE(quillor.Start({kQuillor, "--json", "--port", printer.Path(), "--timeout", "20000",
                               "--deadline", "1500", "set", "111=7"},
                              Env(), {}));
    ASSERT_TRUE(printer.AwaitTail(kEnterCommand, 10000));
    ASSERT_TRUE(printer.Send(kEnterAcknowledged));
    ASSERT_TRUE(printer.AwaitText(kLeaveCommand, 10000)) << "no leave command";
    std::atomic<bool> done{false};
    std::thread trickle([&printer, &done] {
        const std::string reply = "\x37\x27"
                                  "111\x1F"
                                  "12345678";
        // Each byte well within --timeout; bounded, should quillor hang.
        for (std::size_t i = 0; !done && i < 300; ++i) {
            printer.Send(reply.substr(i % reply.size(), 1));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    RunResult run = quillor.Wait(20000);
    done = true;
    trickle.join();
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    nlohmann::json out = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(out.is_object()) << run.out;
    EXPECT_EQ(out["error"]["step"], "reading the written settings back") << run.out;
    EXPECT_EQ(out["error"]["left_in_user_setting_mode"], false) << run.out;
    EXPECT_EQ(out["error"]["not_written"], false) << run.out;
    EXPECT_EQ(out["written"], nlohmann::json({{"111", 7}})) << run.out;
    EXPECT_TRUE(Contains(run.err, "within its deadline of 1500 ms")) << run.err;
    EXPECT_FALSE(Contains(run.err, "user setting mode")) << run.err;
}

// A stop signal while the printer is silent at the read-back, after the
// leave command went out: the read-back is stopped, not the printer left in
// user setting mode, and nothing more is sent.
TEST_F(AnswerTest, AStopSignalDuringTheReadBackLeavesNoDoubtAboutTheMode)
{
    PrinterTerminal printer;
    ASSERT_FALSE(printer.Path().empty());
    Child quillor;
    ASSERT_TRUE(quillor.Start(
        {kQuillor, "--json", "--port", printer.Path(), "--timeout", "20000", "set", "111=7"}, Env(),
        {}));
    ASSERT_TRUE(printer.AwaitTail(kEnterCommand, 10000));
    ASSERT_TRUE(printer.Send(kEnterAcknowledged));
    ASSERT_TRUE(printer.AwaitText(kLeaveCommand, 10000)) << "no leave command";
    ASSERT_TRUE(quillor.Signal(SIGTERM));
    RunResult run = quillor.Wait(20000);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 143) << run.err;
    nlohmann::json out = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(out.is_object()) << run.out;
    EXPECT_EQ(out["signal"], "SIGTERM");
    EXPECT_EQ(out["error"]["step"], "reading the written settings back") << run.out;
    EXPECT_EQ(out["error"]["left_in_user_setting_mode"], false) << run.out;
    EXPECT_EQ(out["written"], nlohmann::json({{"111", 7}})) << run.out;
    EXPECT_FALSE(Contains(run.err, "user setting mode")) << run.err;
    EXPECT_TRUE(Contains(run.err, "quillor: set: stopped by SIGTERM\n")) << run.err;
}

// A signal that arrives while the port waits for a reply ends the wait at
// once, not after the port's timeout (30 s here, far beyond the run's bound).
TEST_F(AnswerTest, AStopSignalEndsAWaitForTheReplyAtOnce)
{
    PrinterTerminal printer;
    ASSERT_FALSE(printer.Path().empty());
    Child quillor;
    ASSERT_TRUE(quillor.Start(
        {kQuillor, "--port", printer.Path(), "--timeout", "30000", "set", "111=7"}, Env(), {}));
    ASSERT_TRUE(printer.AwaitTail(kEnterCommand, 10000));
    ASSERT_TRUE(quillor.Signal(SIGINT));
    RunResult run = quillor.Wait(10000);
    ASSERT_FALSE(run.timedOut) << "the wait for the acknowledgement did not end at the signal";
    EXPECT_EQ(run.exitCode, 130) << run.err;
    EXPECT_TRUE(Contains(run.err, "quillor: set: stopped by SIGINT")) << run.err;
}

// A signal during a connect that hangs (a printer whose queue of connections
// is full) ends it at once: the command says it was stopped, not that it
// could not connect once the port's timeout (30 s) ran out.
TEST_F(AnswerTest, AStopSignalEndsAConnectThatHangs)
{
    FullQueueListener printer;
    ASSERT_FALSE(printer.Url().empty());
    const int before = printer.ConnectsUnderWay();
    Child quillor;
    ASSERT_TRUE(quillor.Start(
        {kQuillor, "--json", "--port", printer.Url(), "--timeout", "30000", "get"}, Env(), {}));
    ASSERT_TRUE(printer.AwaitConnectsAbove(before, 10000)) << "quillor did not connect";
    ASSERT_TRUE(quillor.Signal(SIGINT));
    RunResult run = quillor.Wait(10000);
    ASSERT_FALSE(run.timedOut) << "the connect did not end at the signal";
    EXPECT_EQ(run.exitCode, 130) << run.err;
    nlohmann::json out = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(out.is_object()) << run.out;
    EXPECT_EQ(out["signal"], "SIGINT") << run.out;
    EXPECT_EQ(run.err, "quillor: get: stopped by SIGINT; nothing was sent to the printer\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         ::testing::Values(SignalCase{"SIGINT", SIGINT, 130, false, true},
                                           SignalCase{"SIGTERM", SIGTERM, 143, false, false},
                                           SignalCase{"SIGHUP", SIGHUP, 129, true, false}),
                         [](const ::testing::TestParamInfo<SignalCase> &info) {
                             return info.param.name;
                         });

// ---------------------------------------------------------------------------
// A stop signal while quillor starts: it waits blocked from before the start,
// as one sent at the first instant would, so that the run is the same every
// time. The report and the status, and nothing sent to the printer.

struct EarlySignalCase {
    const char *name;
    std::vector<std::string> args;
    int signal;
};

void PrintTo(const EarlySignalCase &c, std::ostream *os) { *os << c.name; }

class StopSignalAtTheStart : public AnswerTest,
                             public ::testing::WithParamInterface<EarlySignalCase> {};

// Runs argv with signal blocked and pending when it starts; stdout and
// stderr into files of dir. The exit code, -1 when it was killed or did not
// end within 20 s.
int RunWithSignalPending(const std::vector<std::string> &argv, const std::string &stateHome,
                         int signal, const std::string &outPath, const std::string &errPath)
{
    std::vector<std::string> environment;
    for (char **each = environ; *each != nullptr; ++each) {
        if (std::string(*each).rfind("XDG_STATE_HOME=", 0) != 0) {
            environment.push_back(*each);
        }
    }
    environment.push_back("XDG_STATE_HOME=" + stateHome);
    std::vector<char *> args;
    for (const std::string &arg : argv) {
        args.push_back(const_cast<char *>(arg.c_str()));
    }
    args.push_back(nullptr);
    std::vector<char *> envp;
    for (const std::string &each : environment) {
        envp.push_back(const_cast<char *>(each.c_str()));
    }
    envp.push_back(nullptr);
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_t pid = in >= 0 && out >= 0 && err >= 0 ? fork() : -1;
    if (pid == 0) {
        // Only calls that are safe after fork.
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, signal);
        if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            sigprocmask(SIG_BLOCK, &blocked, nullptr) != 0 || raise(signal) != 0) {
            _exit(126);
        }
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    for (int fd : {in, out, err}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    if (pid < 0) {
        return -1;
    }
    int status = 0;
    for (int waited = 0; waited < 20000; waited += 10) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

TEST_P(StopSignalAtTheStart, GetsTheReportAndItsExitStatus)
{
    const EarlySignalCase &c = GetParam();
    const std::string state = dir.File("state.json");
    std::vector<std::string> args = {kQuillor, "--port", "sim?state=" + state};
    args.insert(args.end(), c.args.begin(), c.args.end());
    int exitCode =
        RunWithSignalPending(args, dir.Path(), c.signal, dir.File("out"), dir.File("err"));
    const std::string out = ReadFile(dir.File("out"));
    const std::string err = ReadFile(dir.File("err"));
    const std::string name = c.signal == SIGINT   ? "SIGINT"
                             : c.signal == SIGHUP ? "SIGHUP"
                                                  : "SIGTERM";
    EXPECT_EQ(exitCode, 128 + c.signal) << err;
    EXPECT_TRUE(Contains(err, ": stopped by " + name + "; nothing was sent to the printer\n"))
        << err;
    EXPECT_EQ(CountLines(err), 1) << err;
    if (std::find(c.args.begin(), c.args.end(), "--json") != c.args.end()) {
        nlohmann::json report = nlohmann::json::parse(out, nullptr, false);
        ASSERT_TRUE(report.is_object()) << out;
        EXPECT_EQ(report["signal"], name);
        EXPECT_EQ(report["ok"], false);
        EXPECT_EQ(report["exit_status"], 128 + c.signal);
    }
    // The virtual printer was never written to, so it saved nothing.
    EXPECT_NE(access(state.c_str(), F_OK), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, StopSignalAtTheStart,
    ::testing::Values(EarlySignalCase{"GetTerm", {"get"}, SIGTERM},
                      EarlySignalCase{"SetTermJson", {"--json", "set", "111=3"}, SIGTERM},
                      EarlySignalCase{"SetInt", {"set", "111=3"}, SIGINT},
                      EarlySignalCase{"TestPrintHupJson", {"test-print", "--json"}, SIGHUP}),
    [](const ::testing::TestParamInfo<EarlySignalCase> &info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The virtual printer's state file.

TEST_F(AnswerTest, ConcurrentRunsShareOneStateFile)
{
    // Three writers of three different settings and three readers at once:
    // every run succeeds (each writer's read-back sees its own value, which
    // no other run writes), and each setting keeps its writer's last value.
    const std::string state = dir.File("shared.json");
    const std::string port = "sim?state=" + state;
    constexpr int kRuns = 15;
    const char *const kSettings[] = {"111", "112", "8"};
    std::atomic<int> failures{0};
    std::vector<std::string> problems(6);
    std::vector<std::thread> runs;
    for (int t = 0; t < 6; ++t) {
        runs.emplace_back([&, t] {
            for (int i = 0; i < kRuns; ++i) {
                std::vector<std::string> args = {kQuillor, "--port", port};
                if (t < 3) {
                    args.insert(args.end(), {"set", std::string(kSettings[t]) + "=" +
                                                        std::to_string(100 * t + i)});
                } else {
                    args.insert(args.end(), {"get", "--json"});
                }
                RunResult run = RunChild(args, Env());
                bool valid = run.exitCode == 0;
                if (valid && t >= 3) {
                    nlohmann::json out = nlohmann::json::parse(run.out, nullptr, false);
                    valid = out.is_object() && out["settings"]["111"].is_number_unsigned();
                }
                if (!valid) {
                    ++failures;
                    problems[static_cast<std::size_t>(t)] = run.err;
                }
            }
        });
    }
    for (std::thread &run : runs) {
        run.join();
    }
    EXPECT_EQ(failures.load(), 0) << problems[0] << problems[1] << problems[2] << problems[3]
                                  << problems[4] << problems[5];
    nlohmann::json saved = nlohmann::json::parse(ReadFile(state), nullptr, false);
    ASSERT_TRUE(saved.is_object()) << ReadFile(state);
    for (int t = 0; t < 3; ++t) {
        EXPECT_EQ(saved["settings"][kSettings[t]], 100 * t + kRuns - 1)
            << kSettings[t] << ": " << ReadFile(state);
    }
}

TEST_F(AnswerTest, ASettingThatCannotBeSavedIsAFailure)
{
    // The lock file cannot be opened (it is a folder), so nothing is saved.
    ASSERT_EQ(mkdir(dir.File("state.json.lock").c_str(), 0755), 0);
    RunResult run = Quillor({"--port", "sim?state=" + dir.File("state.json"), "set", "111=3"});
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_TRUE(Contains(run.err, "quillor: virtual printer: settings not saved: ")) << run.err;
    EXPECT_NE(access(dir.File("state.json").c_str(), F_OK), 0);
}

// A port, a state file or a picture named in Latin-1 or with control
// characters: every answer shows them as \xHH, in text and in JSON.
TEST_F(AnswerTest, TextThatIsNotUtf8IsEscapedInEveryAnswer)
{
    const std::string state = dir.File("caf\xE9\x1B[2J.json");
    const std::string missing = dir.File("no-device-\xE9");
    struct Case {
        std::vector<std::string> args;
        std::string shown; // on stdout or stderr
    };
    const Case cases[] = {
        {{"--port", "sim?state=" + state, "get"}, dir.File("caf\\xE9\\x1B[2J.json")},
        {{"--port", "sim?state=" + state, "get", "--json"}, dir.File("caf\\\\xE9\\\\x1B[2J.json")},
        {{"--port", missing, "get"}, dir.File("no-device-\\xE9")},
        {{"--port", missing, "get", "--json"}, dir.File("no-device-\\\\xE9")},
    };
    for (const Case &c : cases) {
        RunResult run = Quillor(c.args);
        EXPECT_TRUE(ShowsSafely(run.out)) << run.out;
        EXPECT_TRUE(ShowsSafely(run.err)) << run.err;
        EXPECT_TRUE(Contains(run.out + run.err, c.shown)) << run.out << run.err;
    }
}

} // namespace
} // namespace quillor::test
