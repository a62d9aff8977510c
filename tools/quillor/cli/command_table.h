// The commands of quillor as data: each row names a command, says what it
// does, adds its own options to the parser and runs it. The parser, the
// dispatch and quillor help all read this one table, so a command is added
// by adding a row, and a row cannot lack its handler.
#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "command_line.h"

namespace CLI {
class App;
} // namespace CLI

namespace quillor::cli {

struct CommandRow {
    const char *name;
    // The line that quillor --help shows.
    std::string (*summary)();
    // Adds the command's own options to its subcommand; null: none.
    void (*addOptions)(CLI::App &command, Invocation &invocation);
    // Runs the command; returns the exit status.
    int (*run)(const CommandCall &call);
    // Non-null for a command that parses the rest of the command line itself
    // and stands first (fleet): runs argv (argv[0] the command's name), or
    // prints its help for --help; returns the exit status.
    int (*ownCommandLine)(int argc, const char *const *argv, std::ostream &out, std::ostream &err);
    // true: quillor's own options (--port, --timeout, ...) are the command's
    // too, so that they may stand after it and its help lists them.
    bool takesQuillorOptions;
};

// The rows, in the order that the help lists them.
const std::vector<CommandRow> &Commands();

// The row of name; null when there is none.
const CommandRow *FindCommand(const std::string &name);

// "get, set, test-print, ports, fleet and help".
std::string CommandNames();

} // namespace quillor::cli
