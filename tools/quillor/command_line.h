// The quillor command's arguments, parsed with CLI11 from the rows of
// command_table.h: only the options of the command given are built.
#pragma once

#include <optional>
#include <ostream>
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

// Whether the command line asks for --json, also when it cannot be parsed:
// then the usage error, too, is one JSON object.
bool AsksForJson(int argc, const char *const *argv);

// Parses argv into invocation. Returns nothing when the command is to run, or
// the exit status when parsing ended it: kExitOk after --help or --version
// (printed on out), kExitUsage after a usage error (one line on err). A
// command that parses its own command line (fleet) is only named.
std::optional<int> ParseCommandLine(int argc, const char *const *argv, Invocation &invocation,
                                    std::ostream &out, std::ostream &err);

// quillor help [COMMAND [FLEET-COMMAND]]: the help of quillor, of COMMAND
// or of fleet's command on out; returns the exit status (kExitUsage after
// one line on err for an unknown command).
int PrintHelp(const std::vector<std::string> &topic, std::ostream &out, std::ostream &err);

} // namespace quillor::cli
