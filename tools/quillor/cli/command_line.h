// The quillor command's arguments, parsed with CLI11 from the rows of
// command_table.h: only the options of the command given are built.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "invocation.h"

namespace quillor::cli {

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
