// What the quillor command was asked to do: its arguments once parsed
// (cli/command_line.h parses them), and what a command's handler is given.
// The serve service runs commands from these too (serve/printer_commands.h).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "exit_codes.h"
#include "option_defaults.h"

namespace quillor::cli {

using tools::kExitFailed;
using tools::kExitOk;
using tools::kExitUsage;

struct Invocation {
    std::string command; // the name of a row of command_table.h
    std::string port = "sim";
    int timeoutMs = kDefaultTimeoutMs;
    int deadlineMs = kDefaultDeadlineMs;
    bool trace = false;
    bool json = false;
    std::vector<std::string> assignments; // set: NUMBER=VALUE
    std::string fromFile;                 // set --from
    bool noVerify = false;                // set --no-verify: no read-back of what was written
    std::string font = kDefaultFont;      // test-print --font: a, b or both
    std::string preview;                  // test-print --preview: the page's PNG file
    std::vector<std::string> helpTopic;   // help COMMAND (fleet: and fleet's COMMAND)
    std::string listen = "127.0.0.1:0";   // serve --listen: the loopback address
    std::string inventory;                // serve --inventory: the printers of /api/printers
    bool openBrowser = false;             // serve --open
};

// What a command's handler is given.
struct CommandCall {
    int argc;
    const char *const *argv;
    const Invocation &invocation;
    std::chrono::steady_clock::time_point start; // the start of the run
};

} // namespace quillor::cli
