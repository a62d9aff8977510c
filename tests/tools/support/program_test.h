// The quillor command and the virtual printer as child programs of a test.
// Each test has a folder of its own, which holds quillor's state (never the
// user's), the printer's state file and its pages; every child is bounded in
// time.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "child_process.h"

namespace quillor::test {

// The programs under test, as the build names them.
extern const std::string kQuillor;
extern const std::string kSim;

// Far above what any run of quillor takes on a loaded (sanitized) machine: a
// run that reaches it has hung, which fails the test instead of holding it.
constexpr int kChildLimitMs = 30000;

class ProgramTest : public ::testing::Test {
protected:
    // quillor's environment: its state in dir.
    std::map<std::string, std::string> Env() const { return {{"XDG_STATE_HOME", dir.Path()}}; }

    // Runs quillor with args; a run that has not ended within limitMs fails.
    RunResult Quillor(std::vector<std::string> args, ChildStreams streams = {},
                      int limitMs = kChildLimitMs);

    // Starts quillor-printer-sim with args after the program's name.
    void StartSim(Server &server, std::vector<std::string> args, int startMs = 10000);
    // The virtual printer on an ephemeral port of 127.0.0.1, with its state
    // and pages in dir, and the extra options.
    void StartPrinter(Server &server, std::vector<std::string> extra = {});

    static std::string Tcp(const Server &server) { return "tcp://127.0.0.1:" + server.Port(); }

    TempDir dir;
};

} // namespace quillor::test
