/*
 * Holds the table of quillor's commands and the small functions that its rows point to, which give
 * a summary line or add a command's options to its CLI11 subcommand. The option functions bind
 * fields of an Invocation by reference, so that Invocation must outlive the parse that fills it.
 * Commands() builds the rows, and FindCommand and CommandNames read them from there, so a new row
 * reaches the lookup and the list of names without further change.
 */
#include "command_table.h"

#include <CLI/CLI.hpp>

#include "command_handlers.h"
#include "fleet_command.h"
#include "serve_command.h"
#include "shared_options.h"
#include "tool_platform.h"

namespace quillor::cli {
namespace {

// Refuses an empty file name, which would otherwise read as the option not
// given (--from '' as no --from, --preview '' as no picture).
CLI::Validator NamesAFile(const std::string &what)
{
    // CLI11 takes an empty string from a validator as accepted and other text as the error
    // message. what is captured by value because the lambda runs during the parse, after this call
    // has returned.
    return CLI::Validator(
        [what](std::string &text) {
            return text.empty() ? "an empty file name: give " + what : std::string();
        },
        "");
}

void AddSetOptions(CLI::App &command, Invocation &invocation)
{
    command
        .add_option("settings", invocation.assignments,
                    "NUMBER=VALUE, for the settings 111, 112, 8 and 9, values 0 to 65535")
        ->type_name("NUMBER=VALUE");
    command
        .add_option("--from", invocation.fromFile,
                    "take the values from a JSON file that get --json wrote (- for standard "
                    "input; at most 1 MiB); a setting that it holds as null is skipped; not "
                    "with NUMBER=VALUE")
        ->type_name("FILE")
        ->check(NamesAFile("the JSON file, or - for standard input"));
    command.add_flag("--no-verify", invocation.noVerify,
                     "do not read the written settings back (by default set reads them back and "
                     "fails, exit status 1, when one differs or cannot be read)");
}

void AddTestPrintOptions(CLI::App &command, Invocation &invocation)
{
    AddFontOption(command, invocation.font);
    command
        .add_option("--preview", invocation.preview,
                    "with the virtual printer (--port sim): also write the picture of the "
                    "printed page, as the print head burns it, into this PNG file (- writes "
                    "it to standard output, the report to standard error)")
        ->type_name("FILE")
        ->check(NamesAFile("the PNG file to write"));
}

// Adds no option, just the footer; the unnamed parameter keeps the signature that addOptions of
// CommandRow needs.
void AddPortsOptions(CLI::App &command, Invocation &) { command.footer(PortsCommandFooter()); }

void AddHelpOptions(CLI::App &command, Invocation &invocation)
{
    command
        .add_option("command", invocation.helpTopic,
                    "the command whose help to show (fleet: also fleet's command)")
        ->type_name("COMMAND");
}

std::string GetSummary() { return "read the four font settings"; }
std::string SetSummary()
{
    return "write font settings: set 111=N 112=N 8=N 9=N (any of them), or set --from FILE";
}
std::string TestPrintSummary()
{
    return "print the character chart of codes 20h to FFh and cut the paper";
}
std::string PortsSummary() { return PortsCommandHelp(); }
std::string FleetSummary()
{
    return "many printers at once: quillor fleet get|apply|test-print --inventory FILE (see "
           "quillor help fleet)";
}
std::string ServeSummary()
{
    return "a local web service for the printers: the page and its API on this machine's "
           "loopback address (see quillor help serve)";
}
std::string HelpSummary() { return "show the help of quillor or of one command"; }

} // namespace

const std::vector<CommandRow> &Commands()
{
    // The rows are filled by position: name, summary, addOptions, run, ownCommandLine,
    // takesQuillorOptions. As a local static the vector is built at the first call and lives until
    // the program ends, so the pointers that FindCommand returns stay valid.
    static const std::vector<CommandRow> commands = {
        {"get", GetSummary, nullptr, RunGetCommand, nullptr, true},
        {"set", SetSummary, AddSetOptions, RunSetCommand, nullptr, true},
        {"test-print", TestPrintSummary, AddTestPrintOptions, RunTestPrintCommand, nullptr, true},
        {"ports", PortsSummary, AddPortsOptions, RunPortsCommandOfThisMachine, nullptr, true},
        {"fleet", FleetSummary, nullptr, RunFleetCommandLine, RunFleetCommand, false},
        {"serve", ServeSummary, AddServeOptions, RunServeCommand, nullptr, false},
        {"help", HelpSummary, AddHelpOptions, RunHelpCommand, nullptr, false},
    };
    return commands;
}

const CommandRow *FindCommand(const std::string &name)
{
    for (const CommandRow &command : Commands()) {
        // Compares characters, not pointers, since name is a std::string; the match is exact, so
        // "Get" finds no row.
        if (name == command.name) {
            return &command;
        }
    }
    return nullptr;
}

std::string CommandNames()
{
    const std::vector<CommandRow> &commands = Commands();
    std::string list;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        // With the seven rows, i = 0 adds nothing, 1 to 5 add ", " and 6 adds " and " (6 + 1 ==
        // 7): "get, set, test-print, ports, fleet, serve and help". Testing i == 0 first keeps a
        // table of one row from starting with " and ".
        list += (i == 0 ? "" : i + 1 == commands.size() ? " and " : ", ");
        list += commands[i].name;
    }
    return list;
}

} // namespace quillor::cli
