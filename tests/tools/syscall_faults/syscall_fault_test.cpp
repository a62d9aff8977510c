// The tools' runs with failures injected below their own code (fault_shim.cpp,
// loaded with LD_PRELOAD): each scenario of the system tests is run once to
// count its system calls, then once per fault and per occurrence of the call
// (every occurrence up to a bound, then a spread, and every occurrence at
// once). Each run must end with its documented status (0, or 1 with a
// one-line message that is never an internal error; no signal, no hang), a
// file it writes whole or not at all, no temporary file left behind, and a
// printer whose port still works out of user setting mode and holding what
// the run reported.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.h"

namespace {

using quillor::test::ReadFile;
using quillor::test::RunChild;
using quillor::test::RunResult;
using quillor::test::Server;
using quillor::test::TempDir;
using quillor::test::WriteFile;

const char kQuillor[] = QUILLOR_COMMAND;
const char kSim[] = QUILLOR_PRINTER_SIM;
const char kShim[] = QUILLOR_FAULT_SHIM;

// How a fault may end a run.
enum class Expect {
    Success,   // the tools retry or go on: the run succeeds as without it
    OkOrFailed // 0 when the fault hit nothing that matters, else 1 with a message
};

struct Fault {
    const char *call;
    const char *error;
    Expect expect;
    bool everyOccurrence; // also fail every occurrence at once
};

const Fault kFaults[] = {
    {"read", "short", Expect::Success, true},
    {"write", "short", Expect::Success, true},
    {"recv", "short", Expect::Success, true},
    {"send", "short", Expect::Success, true},
    {"read", "EINTR", Expect::Success, false},
    {"write", "EINTR", Expect::Success, false},
    {"recv", "EINTR", Expect::Success, false},
    {"send", "EINTR", Expect::Success, false},
    {"poll", "EINTR", Expect::Success, false},
    {"connect", "EINTR", Expect::OkOrFailed, false},
    {"flock", "EINTR", Expect::Success, false},
    {"filewrite", "ENOSPC", Expect::OkOrFailed, true},
    {"filewrite", "EIO", Expect::OkOrFailed, true},
    {"read", "EIO", Expect::OkOrFailed, true},
    {"recv", "EIO", Expect::OkOrFailed, true},
    {"send", "EIO", Expect::OkOrFailed, true},
    {"fsync", "EIO", Expect::OkOrFailed, true},
    {"rename", "EIO", Expect::OkOrFailed, true},
    {"flock", "ENOLCK", Expect::OkOrFailed, true},
    {"socket", "EMFILE", Expect::OkOrFailed, true},
    {"connect", "ECONNREFUSED", Expect::OkOrFailed, true},
    {"thread", "EAGAIN", Expect::OkOrFailed, true},
    {"new", "ENOMEM", Expect::OkOrFailed, true},
};

// Every occurrence up to this many is failed on its own; past it, a spread.
constexpr unsigned long kEachUpTo = 6;
constexpr unsigned long kSpread = 4;

std::vector<unsigned long> Occurrences(unsigned long count)
{
    std::vector<unsigned long> chosen;
    for (unsigned long n = 1; n <= std::min(count, kEachUpTo); ++n) {
        chosen.push_back(n);
    }
    if (count > kEachUpTo) {
        for (unsigned long i = 1; i <= kSpread; ++i) {
            chosen.push_back(kEachUpTo + (count - kEachUpTo) * i / kSpread);
        }
    }
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    return chosen;
}

std::map<std::string, unsigned long> ReadCounts(const std::string &path)
{
    std::map<std::string, unsigned long> counts;
    std::istringstream lines(ReadFile(path));
    std::string call;
    unsigned long count = 0;
    while (lines >> call >> count) {
        counts[call] = count;
    }
    return counts;
}

// The lines of stderr but the virtual printer's own complaints ("quillor:
// virtual printer: settings not saved: ..."), which the run adds to its
// message about the printer; the complaints when they are the message.
std::size_t MessageLines(const std::string &err)
{
    std::istringstream lines(err);
    std::size_t count = 0;
    std::size_t complaints = 0;
    for (std::string line; std::getline(lines, line);) {
        (line.rfind("quillor: virtual printer: ", 0) == 0 ? complaints : count) += 1;
    }
    if (!err.empty() && err.back() != '\n') {
        return 0; // a message cut short
    }
    return count != 0 ? count : complaints;
}

std::set<std::string> FilesIn(const std::string &folder)
{
    std::set<std::string> names;
    if (DIR *dir = opendir(folder.c_str())) {
        while (dirent *entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.insert(name);
            }
        }
        closedir(dir);
    }
    return names;
}

// A state file is absent or whole: JSON with a settings object.
void ExpectWholeStateFile(const std::string &path)
{
    std::ifstream file(path);
    if (!file) {
        return;
    }
    std::string text = ReadFile(path);
    nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    EXPECT_TRUE(!json.is_discarded() && json.contains("settings") && json["settings"].size() > 4)
        << path << " is half written: " << text;
}

// A PNG is absent or whole: its signature, and its last chunk IEND.
void ExpectWholePng(const std::string &path)
{
    std::ifstream file(path);
    if (!file) {
        return;
    }
    std::string bytes = ReadFile(path);
    EXPECT_TRUE(bytes.size() > 20 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 &&
                bytes.compare(bytes.size() - 8, 4, "IEND") == 0)
        << path << " is half written (" << bytes.size() << " bytes)";
}

// One run shape of the tools: its arguments in a folder of its own, and what
// must hold after any run of it.
struct Scenario {
    std::string name;
    std::function<std::vector<std::string>(const std::string &dir)> arguments;
    // Checks what the run left; succeeded: the run's exit status was 0.
    std::function<void(const std::string &dir, const RunResult &run, bool succeeded)> check;
    bool overTcp = false;
    // The lines that a failure's message may take: one, one per setting of
    // a get, one per printer of a fleet.
    std::size_t messageLines = 1;
};

class SyscallFaultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Start({kSim, "--listen", "127.0.0.1:0", "--state",
                                  printerDir.File("printer.json"), "--idle-timeout", "5000"}))
            << server.Error();
        tcp = "tcp://" + server.Address();
    }

    RunResult Run(const Scenario &scenario, const std::string &dir, const std::string &fault,
                  const std::string &counts = {})
    {
        if (scenario.overTcp) {
            // The printer starts each run as a fresh one does.
            RunResult reset = RunChild({kQuillor, "--port", tcp, "set", "111=0", "8=2"}, {}, 30000);
            EXPECT_EQ(reset.exitCode, 0) << "the printer cannot be reset: " << reset.err;
        }
        std::vector<std::string> argv = {kQuillor};
        std::vector<std::string> more = scenario.arguments(dir);
        argv.insert(argv.end(), more.begin(), more.end());
        // What the printer logs from here on is of this run (and of the checks).
        logFrom = server.Log().size();
        std::map<std::string, std::string> env = {{"LD_PRELOAD", kShim}};
        if (!fault.empty()) {
            env["QUILLOR_FAULT"] = fault;
        }
        if (!counts.empty()) {
            env["QUILLOR_FAULT_COUNTS"] = counts;
        }
        return RunChild(argv, env, 30000);
    }

    // After run: the virtual printer over TCP answers a plain get, so its
    // port works, and it was not left in user setting mode, as its log tells
    // of each connection that ends (the run's ended before the get's began).
    // A run that says the printer left the mode is confirmed so. Returns the
    // printer's settings.
    nlohmann::json PrinterSettings(const RunResult &run)
    {
        RunResult get = RunChild({kQuillor, "--json", "--port", tcp, "get"}, {}, 30000);
        EXPECT_EQ(get.exitCode, 0)
            << "the printer does not answer after the run: " << get.out << get.err;
        const std::string log = server.Log().substr(logFrom);
        const std::string said = run.out + run.err;
        const bool leftOn =
            log.find("the printer is left in user setting mode") != std::string::npos;
        EXPECT_FALSE(leftOn && said.find("it is in normal mode") != std::string::npos)
            << "said the printer left user setting mode, but it is in it:\n"
            << said << log;
        EXPECT_FALSE(leftOn) << (said.find("may still be in user setting mode") != std::string::npos
                                     ? "the port works, but the printer was left in user "
                                       "setting mode:\n"
                                     : "the printer was left in user setting mode without a "
                                       "word:\n")
                             << said << log;
        nlohmann::json json = nlohmann::json::parse(get.out, nullptr, false);
        return json.is_discarded() ? nlohmann::json() : json["settings"];
    }

    void RunEveryFault(const Scenario &scenario)
    {
        TempDir countDir;
        RunResult clean = Run(scenario, countDir.Path(), {}, countDir.File("counts"));
        ASSERT_EQ(clean.exitCode, 0) << "without a fault: " << clean.err;
        std::map<std::string, unsigned long> counts = ReadCounts(countDir.File("counts"));
        ASSERT_FALSE(counts.empty()) << "the shim counted nothing";
        for (const Fault &fault : kFaults) {
            const unsigned long count = counts[fault.call];
            std::vector<std::string> which;
            for (unsigned long n : Occurrences(count)) {
                which.push_back(std::to_string(n));
            }
            if (fault.everyOccurrence && count > 0) {
                which.push_back("*");
            }
            for (const std::string &occurrence : which) {
                const std::string rule =
                    std::string(fault.call) + ":" + fault.error + ":" + occurrence;
                SCOPED_TRACE(scenario.name + " with " + rule);
                TempDir dir;
                RunResult run = Run(scenario, dir.Path(), rule);
                ++runs;
                ASSERT_FALSE(run.timedOut) << "the run hung";
                // An input file that cannot be read is the input's fault (2).
                const bool inputUnread = run.exitCode == 2 && std::string(fault.call) == "read" &&
                                         (run.err.find("cannot read ") != std::string::npos ||
                                          run.err.find("cannot be read") != std::string::npos);
                EXPECT_TRUE(run.exitCode == 0 || inputUnread ||
                            (run.exitCode == 1 && fault.expect == Expect::OkOrFailed))
                    << "exit " << run.exitCode << "\nstdout: " << run.out
                    << "\nstderr: " << run.err;
                EXPECT_EQ(run.err.find("internal error"), std::string::npos) << run.err;
                EXPECT_EQ(run.err.find("terminate"), std::string::npos) << run.err;
                if (run.err.find("not saved") != std::string::npos) {
                    // Settings that were not saved confirm no write: not in
                    // the text, not in the JSON.
                    EXPECT_EQ(run.out.find("read back: the same"), std::string::npos) << run.out;
                    nlohmann::json json = nlohmann::json::parse(run.out, nullptr, false);
                    EXPECT_FALSE(json.is_object() && json.value("verified", false)) << run.out;
                }
                if (run.exitCode != 0 && !inputUnread) {
                    const std::size_t lines = MessageLines(run.err);
                    EXPECT_TRUE(lines >= 1 && lines <= scenario.messageLines)
                        << "not one line (a printer's): " << run.err;
                }
                const std::set<std::string> left = FilesIn(dir.Path());
                for (const std::string &name : left) {
                    EXPECT_EQ(name.find(".tmp"), std::string::npos) << "left behind: " << name;
                }
                scenario.check(dir.Path(), run, run.exitCode == 0);
                if (::testing::Test::HasFailure()) {
                    return; // one fault's story at a time
                }
            }
        }
    }

    void TearDown() override { RecordProperty("faulty_runs", static_cast<int>(runs)); }

    unsigned runs = 0;       // of the tools with a fault
    std::size_t logFrom = 0; // where the printer's log of the last run begins
    TempDir printerDir;
    Server server;
    std::string tcp;
};

// The state file of a sim run: whole, and holding 111=2 when the run
// succeeded.
void CheckSimState(const std::string &dir, const RunResult &, bool succeeded)
{
    const std::string path = dir + "/state.json";
    ExpectWholeStateFile(path);
    if (succeeded) {
        nlohmann::json json = nlohmann::json::parse(ReadFile(path), nullptr, false);
        EXPECT_TRUE(!json.is_discarded() && json["settings"]["111"] == 2)
            << "reported written but not stored: " << ReadFile(path);
    }
}

std::vector<std::string> SimPort(const std::string &dir)
{
    return {"--port", "sim?state=" + dir + "/state.json"};
}

template <typename... Rest>
std::vector<std::string> Args(std::vector<std::string> first, Rest... rest)
{
    (first.push_back(rest), ...);
    return first;
}

TEST_F(SyscallFaultTest, SimSetGetAndFrom)
{
    RunEveryFault({"sim set",
                   [](const std::string &dir) { return Args(SimPort(dir), "set", "111=2"); },
                   CheckSimState});
    RunEveryFault({"sim set --from",
                   [](const std::string &dir) {
                       WriteFile(dir + "/desired.json", R"({"settings": {"111": 2, "8": 1}})");
                       return Args(SimPort(dir), "--json", "set", "--from", dir + "/desired.json");
                   },
                   [](const std::string &dir, const RunResult &run, bool succeeded) {
                       CheckSimState(dir, run, succeeded);
                       nlohmann::json json = nlohmann::json::parse(run.out, nullptr, false);
                       EXPECT_FALSE(json.is_discarded()) << "not JSON: " << run.out;
                       if (!json.is_discarded()) {
                           EXPECT_EQ(json["ok"], succeeded) << run.out;
                           // The command, or null while it was not known.
                           EXPECT_TRUE(json["command"] == "set" || json["command"].is_null())
                               << run.out;
                       }
                   }});
    RunEveryFault({"sim get --json",
                   [](const std::string &dir) { return Args(SimPort(dir), "--json", "get"); },
                   [](const std::string &dir, const RunResult &run, bool succeeded) {
                       ExpectWholeStateFile(dir + "/state.json");
                       nlohmann::json json = nlohmann::json::parse(run.out, nullptr, false);
                       EXPECT_FALSE(json.is_discarded()) << "not JSON: " << run.out;
                       if (succeeded && !json.is_discarded()) {
                           EXPECT_EQ(json["settings"]["111"], 0) << run.out;
                       }
                   },
                   false, 4});
}

TEST_F(SyscallFaultTest, SimTestPrintWithPreview)
{
    RunEveryFault({"sim test-print --preview",
                   [](const std::string &dir) {
                       return Args(SimPort(dir), "test-print", "--font", "a", "--preview",
                                   dir + "/page.png");
                   },
                   [](const std::string &dir, const RunResult &, bool succeeded) {
                       ExpectWholePng(dir + "/page.png");
                       if (succeeded) {
                           EXPECT_FALSE(ReadFile(dir + "/page.png").empty())
                               << "reported printed without its preview";
                       }
                   }});
}

TEST_F(SyscallFaultTest, OverTcp)
{
    RunEveryFault({"tcp set",
                   [this](const std::string &) {
                       return std::vector<std::string>{"--port", tcp, "set", "8=1", "111=2"};
                   },
                   [this](const std::string &, const RunResult &run, bool succeeded) {
                       nlohmann::json settings = PrinterSettings(run);
                       if (succeeded) {
                           EXPECT_TRUE(settings["8"] == 1 && settings["111"] == 2)
                               << "reported written but the printer holds " << settings.dump()
                               << "\n"
                               << run.out;
                       }
                   },
                   true});
    RunEveryFault({"tcp get",
                   [this](const std::string &) {
                       return std::vector<std::string>{"--json", "--port", tcp, "get"};
                   },
                   [this](const std::string &, const RunResult &run, bool succeeded) {
                       PrinterSettings(run);
                       nlohmann::json json = nlohmann::json::parse(run.out, nullptr, false);
                       EXPECT_FALSE(json.is_discarded()) << "not JSON: " << run.out;
                       if (succeeded && !json.is_discarded()) {
                           EXPECT_EQ(json["ok"], true) << run.out;
                       }
                   },
                   false, 4});
    RunEveryFault(
        {"tcp test-print",
         [this](const std::string &) {
             return std::vector<std::string>{"--port", tcp, "test-print", "--font", "b"};
         },
         [this](const std::string &, const RunResult &run, bool) { PrinterSettings(run); }});
}

TEST_F(SyscallFaultTest, Fleet)
{
    RunEveryFault({"fleet apply",
                   [this](const std::string &dir) {
                       WriteFile(dir + "/inventory.txt", "a sim?state=" + dir +
                                                             "/a.json\nb sim?state=" + dir +
                                                             "/b.json 111=2\nc " + tcp + "\n");
                       WriteFile(dir + "/desired.json", R"({"settings": {"111": 2, "8": 1}})");
                       return std::vector<std::string>{"fleet",
                                                       "--jobs",
                                                       "2",
                                                       "--inventory",
                                                       dir + "/inventory.txt",
                                                       "apply",
                                                       "--settings",
                                                       dir + "/desired.json"};
                   },
                   [this](const std::string &dir, const RunResult &run, bool succeeded) {
                       ExpectWholeStateFile(dir + "/a.json");
                       ExpectWholeStateFile(dir + "/b.json");
                       nlohmann::json settings = PrinterSettings(run);
                       if (succeeded) {
                           EXPECT_TRUE(settings["8"] == 1 && settings["111"] == 2)
                               << settings.dump();
                       }
                   },
                   true, 3});
}

} // namespace
