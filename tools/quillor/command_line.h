// The quillor command's arguments, parsed with CLI11.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "exit_codes.h"

namespace quillor::cli {

using tools::kExitFailed;
using tools::kExitOk;
using tools::kExitUsage;

struct Invocation {
    std::string command; // "get", "set", "test-print" or "ports"
    std::string port = "sim";
    int timeoutMs = 2000;
    // The bound of the whole command, from its start to its exit; far above
    // what any real printer takes (a set of all four settings with its
    // read-back takes well under 5 s even at 9600 baud).
    int deadlineMs = 60000;
    bool trace = false;
    bool json = false;
    std::vector<std::string> assignments; // set: NUMBER=VALUE
    std::string fromFile;                 // set --from
    bool noVerify = false;                // set --no-verify: no read-back of what was written
    std::string font = "both";            // test-print --font: a, b or both
    std::string preview;                  // test-print --preview: the page's PNG file
    std::string helpTopic;                // help COMMAND
};

// Whether the command line asks for --json, also when it cannot be parsed:
// then the usage error, too, is one JSON object.
bool AsksForJson(int argc, const char *const *argv);

// Parses argv into invocation. Returns -1 when the command is to run, or the
// exit status when parsing ended it: kExitOk after --help, --version or help
// (printed on out), kExitUsage after a usage error (one line on err).
int ParseCommandLine(int argc, const char *const *argv, Invocation &invocation, std::ostream &out,
                     std::ostream &err);

} // namespace quillor::cli
