// The quillor command against printers that misbehave: silent, flooding,
// trickling, closing mid-reply, never reading, forgetting what they are told,
// holding the line with XOFF, dropping the connection, hanging up. Every run
// is bounded by its --deadline and ends with the documented exit status and a
// message that says what happened; set never claims what it did not confirm.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "hostile_printer.h"
#include "program_test.h"
#include "text.h"

namespace quillor::test {
namespace {

// Every run here ends by its --deadline; one that reaches the fixture's
// bound has hung, which is what these tests catch.
using HostileTest = ProgramTest;

// ---------------------------------------------------------------------------
// Small servers of the test that misbehave, each case ending by the deadline.

struct HostileCase {
    const char *name;
    Misbehaviour misbehaviour;
    std::vector<std::string> command;
    int exitCode;
    std::vector<const char *> err; // each in stderr
    const char *out;               // in stdout
};

void PrintTo(const HostileCase &c, std::ostream *os) { *os << c.name; }

class HostileTcp : public HostileTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileTcp, EndsByTheDeadlineWithTheDocumentedExitStatus)
{
    const HostileCase &c = GetParam();
    HostileTcpPrinter printer(c.misbehaviour);
    ASSERT_FALSE(printer.Url().empty());
    std::vector<std::string> args = {"--port", printer.Url(), "--timeout",
                                     "500",    "--deadline",  "1500"};
    args.insert(args.end(), c.command.begin(), c.command.end());
    RunResult run = Quillor(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    for (const char *part : c.err) {
        EXPECT_TRUE(Contains(run.err, part)) << "missing \"" << part << "\" in:\n" << run.err;
    }
    EXPECT_TRUE(Contains(run.out, c.out)) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Printers, HostileTcp,
    ::testing::Values(
        // 500 ms for 111, for 112 and for 8: the deadline comes during 8.
        HostileCase{"SilentGet",
                    Misbehaviour::Silent,
                    {"get"},
                    1,
                    {"setting 111 could not be read: the printer did not answer in time",
                     "another host may hold the printer",
                     "the command did not end within its deadline of 1500 ms (--deadline)"},
                    "setting 9:   not read"},
        HostileCase{"FloodGet",
                    Misbehaviour::Flood,
                    {"get"},
                    1,
                    {"the printer keeps sending", "came unasked before the command"},
                    "setting 9:   not read"},
        // Each byte comes within the timeout; only the deadline ends it.
        HostileCase{"TrickleGet",
                    Misbehaviour::Trickle,
                    {"get"},
                    1,
                    {"setting 111 could not be read",
                     "the command did not end within its deadline of 1500 ms (--deadline)"},
                    "setting 111: not read"},
        HostileCase{
            "CloseMidReplyGet",
            Misbehaviour::CloseMidReply,
            {"get"},
            1,
            {"setting 111 could not be read: the port failed", "the printer closed the connection"},
            "setting 111: not read"},
        // The kernel takes the chart; nothing tells that the printer printed.
        HostileCase{"NeverReadTestPrint",
                    Misbehaviour::NeverRead,
                    {"test-print"},
                    0,
                    {},
                    "sent the chart in fonts A and B and the cut to the printer (nothing "
                    "confirms that the paper came out"},
        HostileCase{"NeverReadSet",
                    Misbehaviour::NeverRead,
                    {"set", "111=1"},
                    1,
                    {"entering user setting mode failed: the printer did not answer in time"},
                    "not written: 111=1"},
        // It acknowledges and takes the values, and keeps none of them.
        HostileCase{"ForgetfulSet",
                    Misbehaviour::Forgetful,
                    {"set", "111=7", "9=3"},
                    1,
                    {"verifying the written settings failed: the printer did not take what it "
                     "was sent: setting 111 reads 0, not 7, setting 9 reads 0, not 3"},
                    "not confirmed: 111=7 9=3"},
        HostileCase{"ForgetfulSetWithoutVerify",
                    Misbehaviour::Forgetful,
                    {"set", "--no-verify", "111=7"},
                    0,
                    {},
                    "wrote 111=7 (not read back: --no-verify)"}),
    [](const ::testing::TestParamInfo<HostileCase> &info) { return info.param.name; });

TEST_F(HostileTest, ForgetfulSetTellsEachDifferenceInJson)
{
    HostileTcpPrinter printer(Misbehaviour::Forgetful);
    RunResult run = Quillor({"--port", printer.Url(), "--json", "set", "111=7", "8=0"});
    EXPECT_EQ(run.exitCode, 1);
    nlohmann::json out = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(out.is_object()) << run.out;
    EXPECT_EQ(out["ok"], false);
    EXPECT_EQ(out["verified"], false);
    // Every call of the library succeeded; the values went out whole.
    EXPECT_EQ(out["result"], 1);
    EXPECT_EQ(out["result_name"], "QUILLOR_OK");
    EXPECT_EQ(out["written"], nlohmann::json::parse(R"({"111": 7, "8": 0})"));
    EXPECT_EQ(out["error"]["step"], "verifying the written settings");
    EXPECT_EQ(out["error"]["left_in_user_setting_mode"], false);
    EXPECT_EQ(out["error"]["not_written"], false);
    // 8 was written 0 and reads 0: only 111 differs.
    EXPECT_EQ(out["error"]["differences"],
              nlohmann::json::parse(R"([{"setting": 111, "written": 7, "read": 0}])"));
}

// Each byte of a trickling printer comes within the timeout: a printer of a
// fleet ends at its deadline, through the same deadline as the single
// command, and says so (not a timeout, nor a busy line retried past it).
TEST_F(HostileTest, AFleetPrinterThatTricklesEndsAtItsDeadlineAndSaysSo)
{
    HostileTcpPrinter printer(Misbehaviour::Trickle);
    ASSERT_FALSE(printer.Url().empty());
    const std::string inventory = dir.File("tills.txt");
    WriteFile(inventory, "till-1 " + printer.Url() + "\n");
    RunResult run = Quillor(
        {"fleet", "get", "--inventory", inventory, "--timeout", "500", "--deadline", "1500"});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_TRUE(Contains(run.err, "till-1 (" + printer.Url() + "): reading the settings"))
        << run.err;
    EXPECT_TRUE(Contains(run.err, printer.Url() + ": the command did not end within its "
                                                  "deadline of 1500 ms (--deadline)"))
        << run.err;
    EXPECT_FALSE(Contains(run.err, "no reply byte")) << run.err;
}

// A network printer whose queue of connections is full (it accepts none):
// the connect hangs, and the deadline ends it with the command's own answer,
// a JSON object that names the step, not the backstop's exit a second later,
// which writes no object. The fleet says of that printer what get says.
TEST_F(HostileTest, AConnectThatHangsEndsAtTheDeadlineWithTheCommandsOwnAnswer)
{
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    // Connections that nobody accepts fill the queue; later ones hang.
    std::vector<int> queued;
    for (int i = 0; i < 8; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        queued.push_back(fd);
    }
    const std::string port = "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    const std::string said =
        port + ": the command did not end within its deadline of 700 ms (--deadline)";
    RunResult run =
        Quillor({"--port", port, "--timeout", "60000", "--deadline", "700", "--json", "get"});
    WriteFile(dir.File("tills.txt"), "till-1 " + port + "\n");
    RunResult fleet = Quillor({"fleet", "get", "--inventory", dir.File("tills.txt"), "--timeout",
                               "60000", "--deadline", "700", "--json"});
    for (int fd : queued) {
        close(fd);
    }
    close(listener);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    nlohmann::json out = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(out.is_object()) << "no answer of the command: " << run.out << run.err;
    EXPECT_EQ(out["ok"], false);
    EXPECT_EQ(out["error"]["step"], "opening the port");
    EXPECT_EQ(out["error"]["message"].get<std::string>().rfind(said, 0), 0u) << out.dump();

    EXPECT_EQ(fleet.exitCode, 1) << fleet.err;
    nlohmann::json printer =
        nlohmann::json::parse(fleet.out.substr(0, fleet.out.find('\n')), nullptr, false);
    ASSERT_TRUE(printer.is_object()) << fleet.out << fleet.err;
    EXPECT_EQ(printer["step"], "opening the port");
    EXPECT_EQ(printer["message"], out["error"]["message"]) << fleet.out;
}

// XOFF holds a serial line with software flow control: the host's bytes stay
// in the terminal, nothing comes back.
TEST_F(HostileTest, AnXoffHeldSerialLineEndsAtTheDeadline)
{
    HostilePtyPrinter printer(Misbehaviour::HoldTheLine);
    ASSERT_FALSE(printer.Path().empty());
    const std::string port = "serial:" + printer.Path() + "?flow=xonxoff";
    for (const char *command : {"get", "test-print"}) {
        RunResult run =
            Quillor({"--port", port, "--timeout", "500", "--deadline", "1500", command});
        EXPECT_EQ(run.exitCode, 1) << command << ": " << run.out << run.err;
        EXPECT_TRUE(Contains(run.err,
                             "the command did not end within its deadline of 1500 ms (--deadline)"))
            << command << ": " << run.err;
    }
}

// ---------------------------------------------------------------------------
// Set verifies: a printer that dropped the values is a failure, in every run.

TEST_F(HostileTest, ADropDuringTheValuesFailsSetOverTcpInEveryRunAtTheSameStep)
{
    Server printer;
    StartSim(printer, {"--listen", "127.0.0.1:0", "--drop-after", "5"});
    std::set<std::string> steps;
    for (int run = 0; run < 8; ++run) {
        RunResult set = Quillor({"--port", Tcp(printer), "--json", "set", "111=7"});
        EXPECT_EQ(set.exitCode, 1) << set.out << set.err;
        nlohmann::json out = nlohmann::json::parse(set.out, nullptr, false);
        ASSERT_TRUE(out.is_object()) << set.out;
        EXPECT_EQ(out["ok"], false);
        EXPECT_EQ(out["verified"], false);
        EXPECT_EQ(out["error"]["not_written"], false);
        EXPECT_EQ(out["error"]["left_in_user_setting_mode"], true);
        steps.insert(out["error"]["step"].get<std::string>());
    }
    EXPECT_EQ(steps, std::set<std::string>{"sending the values"});
    EXPECT_EQ(printer.Stop(), 0);
    EXPECT_TRUE(Contains(printer.Log(), "ended: the printer dropped the connection (drop-after "
                                        "fault); the printer is left in user setting mode"))
        << printer.Log();
}

TEST_F(HostileTest, ADropBeforeTheAcknowledgementIsCertainlyNotWrittenInEveryRun)
{
    Server printer;
    StartSim(printer, {"--listen", "127.0.0.1:0", "--drop-after", "2"});
    for (int run = 0; run < 5; ++run) {
        RunResult set = Quillor({"--port", Tcp(printer), "set", "111=7"});
        EXPECT_EQ(set.exitCode, 1);
        EXPECT_TRUE(Contains(set.out, "not written: 111=7")) << set.out;
        EXPECT_TRUE(Contains(set.err, "quillor: set: initialising the printer and entering user "
                                      "setting mode failed: the port failed"))
            << set.err;
    }
}

// Nothing of a test print is answered: whether the host sees the drop at all
// depends on when the kernel hears of it, but when it does, it names the same
// step, and a success says only that the chart was sent.
TEST_F(HostileTest, ADropDuringTheTestPrintIsNamedTheSameInEveryRun)
{
    Server printer;
    StartSim(printer, {"--listen", "127.0.0.1:0", "--drop-after", "6"});
    for (int run = 0; run < 8; ++run) {
        RunResult print = Quillor({"--port", Tcp(printer), "test-print"});
        if (print.exitCode == 0) {
            EXPECT_TRUE(Contains(print.out, "sent the chart in fonts A and B")) << print.out;
            continue;
        }
        EXPECT_EQ(print.exitCode, 1);
        EXPECT_EQ(
            print.err.rfind("quillor: test-print: sending the chart failed: the port failed", 0),
            0u)
            << print.err;
    }
}

// Over a terminal the dropped printer restarts and serves again: the values
// it dropped are missed by the read-back.
TEST_F(HostileTest, ADropDuringTheValuesFailsSetOverATerminal)
{
    Server printer;
    StartSim(printer, {"--pty", "--drop-after", "5"});
    for (int run = 0; run < 2; ++run) {
        RunResult set = Quillor({"--port", printer.Address(), "--timeout", "1000", "set", "111=7"});
        EXPECT_EQ(set.exitCode, 1) << set.out << set.err;
        EXPECT_TRUE(Contains(set.out, "not confirmed: 111=7")) << set.out;
        EXPECT_TRUE(Contains(set.err, "whether the printer took the values is not known"))
            << set.err;
    }
    EXPECT_EQ(printer.Stop(), 0);
    EXPECT_TRUE(Contains(printer.Log(), "serves again")) << printer.Log();
}

TEST_F(HostileTest, SetReadsBackAndSaysSoUnlessToldNot)
{
    RunResult verified = Quillor({"--port", "sim?state=", "--json", "set", "111=5"});
    EXPECT_EQ(verified.exitCode, 0) << verified.err;
    EXPECT_EQ(nlohmann::json::parse(verified.out)["verified"], true);
    RunResult text = Quillor({"--port", "sim?state=", "set", "111=5"});
    EXPECT_TRUE(Contains(text.out, "wrote 111=5 (read back: the same)")) << text.out;
    RunResult unverified =
        Quillor({"--port", "sim?state=", "--json", "set", "--no-verify", "111=5"});
    EXPECT_EQ(unverified.exitCode, 0) << unverified.err;
    EXPECT_EQ(nlohmann::json::parse(unverified.out)["verified"], false);
}

// ---------------------------------------------------------------------------
// Devices that keep sending, and a terminal that hangs up.

TEST_F(HostileTest, ADeviceThatKeepsSendingIsAnErrorThatSaysSo)
{
    for (const char *device : {"/dev/zero", "/dev/full"}) {
        RunResult run = Quillor({"--port", device, "--timeout", "100", "get"});
        EXPECT_EQ(run.exitCode, 1) << device;
        EXPECT_TRUE(Contains(run.err, std::string(device) + ": the printer keeps sending"))
            << run.err;
    }
}

TEST_F(HostileTest, APrinterKilledDuringGetIsAClosedConnectionAtOnce)
{
    Server printer;
    StartSim(printer, {"--pty", "--no-reply"});
    // Stops the printer while quillor waits for its first reply, a wait far
    // longer than the run may take.
    std::thread killer([&printer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        printer.Stop();
    });
    RunResult run =
        Quillor({"--port", printer.Address(), "--timeout", "60000", "--deadline", "120000", "get"});
    killer.join();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.err, "setting 111 could not be read: the port failed")) << run.err;
    EXPECT_TRUE(Contains(run.err, "the printer closed the connection")) << run.err;
    EXPECT_FALSE(Contains(run.err, "did not answer in time")) << run.err;
}

// ---------------------------------------------------------------------------
// What the printer is told and what is claimed of it.

TEST_F(HostileTest, TestPrintOnARealPortSaysSentNotPrinted)
{
    for (const char *fault : {"--busy", "--no-reply"}) {
        Server printer;
        std::vector<std::string> args = {"--listen", "127.0.0.1:0", fault};
        if (std::string(fault) == "--busy") {
            args.push_back("10");
        }
        StartSim(printer, args);
        RunResult print = Quillor({"--port", Tcp(printer), "test-print", "--font", "a"});
        EXPECT_EQ(print.exitCode, 0) << fault << print.err;
        EXPECT_TRUE(Contains(print.out, "sent the chart in font A and the cut to the printer"))
            << print.out;
        EXPECT_FALSE(Contains(print.out, "printed")) << print.out;
    }
    // The virtual printer in the process knows what it printed.
    RunResult sim = Quillor({"--port", "sim?state=", "test-print", "--font", "a"});
    EXPECT_TRUE(Contains(sim.out, "printed the character chart in font A and cut the paper"));
}

TEST_F(HostileTest, TheRefusalNamesTheSettingThePrinterAnsweredFor)
{
    RunResult get = Quillor({"--port", "sim?state=+other-setting", "get"});
    EXPECT_EQ(get.exitCode, 1);
    EXPECT_TRUE(Contains(get.err, "setting 111 could not be read: the printer refused"));
    EXPECT_TRUE(Contains(get.err, "(QUILLOR_ERR_DEVICE, -50); the printer answered for setting "
                                  "112, not 111"))
        << get.err;
}

TEST_F(HostileTest, PortFormsOfOtherToolsAndTheBracketedIpv6Address)
{
    RunResult bare = Quillor({"--port", "tcp://::1", "get"});
    EXPECT_EQ(bare.exitCode, 2);
    EXPECT_TRUE(Contains(bare.err, "tcp://[::1]:PORT")) << bare.err;
    Server printer;
    StartSim(printer, {"--listen", "127.0.0.1:0"});
    RunResult socket = Quillor({"--port", "socket://127.0.0.1:" + printer.Port(), "get"});
    EXPECT_EQ(socket.exitCode, 0) << socket.err;
    EXPECT_TRUE(Contains(socket.out, "setting 111: 0")) << socket.out;
}

// ---------------------------------------------------------------------------
// The virtual printer as a server bounds what one host may take of it.

TEST_F(HostileTest, AHostThatTricklesCannotHoldTheVirtualPrinter)
{
    Server printer;
    StartSim(printer, {"--listen", "127.0.0.1:0", "--hold-limit", "300"});
    // A host that sends a line feed every 100 ms, for ever if let.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(printer.Port())));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    std::atomic<bool> stop{false};
    std::thread trickler([fd, &stop] {
        while (!stop && send(fd, "\n", 1, MSG_NOSIGNAL) == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    RunResult get = Quillor({"--port", Tcp(printer), "--timeout", "5000", "get"});
    stop = true;
    trickler.join();
    close(fd);
    EXPECT_EQ(get.exitCode, 0) << get.err;
    EXPECT_TRUE(Contains(get.out, "setting 111: 0")) << get.out;
    EXPECT_EQ(printer.Stop(), 0);
    EXPECT_TRUE(Contains(printer.Log(), "ended: the host held the printer past the hold limit "
                                        "while another host waited"))
        << printer.Log();
}

// ---------------------------------------------------------------------------
// quillor ports, on a fake tree: it opens no port and depends on no device of
// the machine.

TEST_F(HostileTest, PortsListsWhatTheTreeHoldsAsTextAndJson)
{
    TempDir root;
    std::filesystem::create_directories(root.File("dev/usb"));
    WriteFile(root.File("dev/usb/lp0"), "");
    auto ports = [&root](std::vector<std::string> args) {
        args.insert(args.begin(), kQuillor);
        return RunChild(args, {{"QUILLOR_SYSTEM_ROOT", root.Path()}}, kChildLimitMs);
    };
    RunResult text = ports({"ports"});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_TRUE(Contains(text.out, "/dev/usb/lp0: USB printer\n    --port /dev/usb/lp0\n"))
        << text.out;
    RunResult json = ports({"--json", "ports"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    nlohmann::json out = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_TRUE(out.is_object()) << json.out;
    EXPECT_EQ(out["command"], "ports");
    ASSERT_EQ(out["ports"].size(), 1u);
    EXPECT_EQ(out["ports"][0]["path"], "/dev/usb/lp0");
    EXPECT_EQ(out["ports"][0]["kind"], "usb-printer");
    EXPECT_EQ(out["ports"][0]["vendor_id"], nullptr);

    std::filesystem::remove(root.File("dev/usb/lp0"));
    RunResult none = ports({"ports"});
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_TRUE(Contains(none.out, "no printer port found")) << none.out;
    RunResult noneJson = ports({"ports", "--json"});
    EXPECT_EQ(nlohmann::json::parse(noneJson.out)["ports"], nlohmann::json::array());
}

} // namespace
} // namespace quillor::test
