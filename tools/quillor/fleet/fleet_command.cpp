#include "fleet_command.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <sstream>
#include <string>

#include <CLI/CLI.hpp>

#include "command_word.h"
#include "escape.h"
#include "exit_codes.h"
#include "fleet_report.h"
#include "fleet_run.h"
#include "inventory.h"
#include "option_defaults.h"
#include "parser_message.h"
#include "settings_input.h"
#include "shared_options.h"
#include "stop_signals.h"
#include "text_input.h"
#include "tool_platform.h"

namespace quillor::cli {
namespace {

struct FleetArguments {
    std::string command;
    std::string inventory;
    std::string settings; // apply --settings
    std::string font = kDefaultFont;
    bool json = false;
    FleetOptions options;
};

// The options of quillor fleet itself, on fleet and on its command, so that
// they may stand on either side of the command and its help lists them.
void AddFleetOptions(CLI::App &app, FleetArguments &arguments)
{
    app.add_option("--inventory", arguments.inventory,
                   "the printers: one a line, NAME PORT [NUMBER=VALUE...], '#' for comments; or "
                   "JSON {\"printers\": [{\"name\", \"port\", \"settings\"}]}")
        ->type_name("FILE");
    AddJobsOption(app, arguments.options.jobs);
    AddTimeoutOption(app, arguments.options.timeoutMs);
    AddDeadlineOption(app, arguments.options.deadlineMs,
                      "milliseconds that one printer may take in all, from opening its port; then "
                      "it fails alone");
    AddJsonFlag(app, arguments.json,
                "one JSON object per printer per line, then a summary line, on stdout");
}

void AddApplyOptions(CLI::App &command, FleetArguments &arguments)
{
    command
        .add_option("--settings", arguments.settings,
                    "the desired settings: a JSON file as set --from reads, "
                    "{\"settings\": {\"111\": 2, ...}}")
        ->type_name("FILE");
    command.add_flag("--check", arguments.options.check, "write nothing: tell what would change");
}

void AddTestPrintOptions(CLI::App &command, FleetArguments &arguments)
{
    AddFontOption(command, arguments.font);
}

// The commands of quillor fleet as data, as quillor's own (command_table.h).
struct FleetCommandRow {
    const char *name;
    const char *summary;
    void (*addOptions)(CLI::App &command, FleetArguments &arguments); // null: none
};

const FleetCommandRow kFleetCommands[] = {
    {"get", "read the four font settings of every printer", nullptr},
    {"apply", "read, compare, write only the settings that differ, read back to verify",
     AddApplyOptions},
    {"test-print", "print the character chart on every printer and cut the paper",
     AddTestPrintOptions},
};

const char kFleetCommandNames[] = "get, apply and test-print";

const FleetCommandRow *FindFleetCommand(const std::string &name)
{
    for (const FleetCommandRow &command : kFleetCommands) {
        if (name == command.name) {
            return &command;
        }
    }
    return nullptr;
}

// Only the options of the command given are built; without one, the commands
// are listed for the help.
void AddCommands(CLI::App &app, const FleetCommandRow *row, FleetArguments &arguments)
{
    if (row == nullptr) {
        for (const FleetCommandRow &command : kFleetCommands) {
            app.add_subcommand(command.name, command.summary);
        }
        return;
    }
    CLI::App *command = app.add_subcommand(row->name, row->summary);
    AddFleetOptions(*command, arguments);
    if (row->addOptions != nullptr) {
        row->addOptions(*command, arguments);
    }
    command->footer(app.get_footer());
}

int Refuse(const std::string &what, std::ostream &err)
{
    err << "quillor: fleet: " << what << " (see quillor help fleet)\n";
    return tools::kExitUsage;
}

// Returns nothing when the fleet is to run, or the exit status after --help
// or a usage error.
std::optional<int> Parse(int argc, const char *const *argv, FleetArguments &arguments,
                         std::ostream &out, std::ostream &err)
{
    CLI::App app{"quillor fleet: one command over every printer of an inventory, a number of "
                 "printers at a time.",
                 "quillor fleet"};
    app.fallthrough();
    app.allow_extras();
    app.require_subcommand(0, 1);
    AddFleetOptions(app, arguments);
    app.footer(std::string("Exit status: 0 every printer succeeded, 1 some printer failed, 2 "
                           "usage error, ") +
               kStopExitStatusHelp +
               " (no further printer started), 141 the reader of stdout "
               "went away.");
    const int word = tools::CommandWordIndex(app, argc, argv);
    const FleetCommandRow *row = word > 0 ? FindFleetCommand(argv[word]) : nullptr;
    if (word > 0 && row == nullptr) {
        return Refuse("unknown command \"" + tools::EscapeText(tools::Shorten(argv[word], 40)) +
                          "\": the commands are " + kFleetCommandNames,
                      err);
    }
    AddCommands(app, row, arguments);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        out << app.help();
        return tools::kExitOk;
    } catch (const CLI::CallForAllHelp &) {
        out << app.help("", CLI::AppFormatMode::All);
        return tools::kExitOk;
    } catch (const CLI::ParseError &e) {
        return Refuse(tools::ParserMessage(e), err);
    }
    if (row == nullptr || app.get_subcommands().empty()) {
        return Refuse(app.remaining().empty()
                          ? std::string("give a command: get, apply or test-print")
                          : "unknown option \"" +
                                tools::EscapeText(tools::Shorten(app.remaining().front(), 40)) +
                                "\"",
                      err);
    }
    arguments.command = row->name;
    if (!app.remaining().empty()) {
        return Refuse(arguments.command + ": unknown option or argument \"" +
                          tools::EscapeText(tools::Shorten(app.remaining().front(), 40)) + "\"",
                      err);
    }
    if (arguments.inventory.empty()) {
        return Refuse(arguments.command + ": give --inventory FILE: the printers to reach", err);
    }
    if (arguments.command == "apply" && arguments.settings.empty()) {
        return Refuse("apply: give --settings FILE: the desired settings", err);
    }
    return std::nullopt;
}

std::string UsageLine(const FleetArguments &arguments, const std::string &what)
{
    return "quillor: fleet " + arguments.command + ": " + tools::EscapeText(what) + "\n";
}

// A usage error: its line (as Refuse or UsageLine wrote it) on err and, with
// --json, one JSON object on out, as every run of quillor with --json writes:
//   {"ok": false, "error": {"step", "message"}, "exit_status": 2}
int WriteUsageError(const std::string &line, bool json, std::ostream &out, std::ostream &err)
{
    err << line;
    if (json) {
        std::string message = line.substr(0, line.find('\n'));
        const std::string prefix = "quillor: fleet";
        if (message.rfind(prefix, 0) == 0) {
            message.erase(0, message.find(": ", prefix.size()) + 2);
        }
        nlohmann::ordered_json refusal = nlohmann::ordered_json::object();
        refusal["ok"] = false;
        refusal["error"] = {{"step", kCheckingCommandLine}, {"message", message}};
        refusal["exit_status"] = tools::kExitUsage;
        out << refusal.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
            << "\n";
    }
    return tools::kExitUsage;
}

// A stop signal while an input was awaited: no printer was reached.
int StoppedBeforeTheRun(const FleetArguments &arguments, std::ostream &err)
{
    err << "quillor: fleet " << arguments.command << ": stopped by " << SignalName(StopSignal())
        << "; no printer was reached\n";
    return SignalExitStatus(StopSignal());
}

// Each printer under way holds its port's descriptor and, for a moment, one
// more (a name lookup, a state file's save); a few are kept for the rest.
constexpr long kDescriptorsPerPrinter = 2;
constexpr long kSpareDescriptors = 16;

// The printers at a time that the limit of open files allows, at most jobs;
// says once on err when it is fewer than asked for.
int JobsThatFit(int jobs, std::size_t printers, const std::string &command, std::ostream &err)
{
    DescriptorRoom room = RaiseDescriptorLimit();
    if (room.limit < 0) {
        return jobs;
    }
    long fit = std::max(1L, (room.limit - room.open - kSpareDescriptors) / kDescriptorsPerPrinter);
    if (std::min(static_cast<long>(jobs), static_cast<long>(printers)) <= fit) {
        return jobs;
    }
    err << "quillor: fleet " << command << ": " << fit << " printers at a time, not " << jobs
        << ": the limit of open files (ulimit -n) is " << room.limit
        << " and each printer under way takes up to " << kDescriptorsPerPrinter << "\n";
    return static_cast<int>(fit);
}

} // namespace

int RunFleetCommand(int argc, const char *const *argv, std::ostream &out, std::ostream &err)
{
    FleetArguments arguments;
    const bool json = AsksForJson(argc, argv);
    std::ostringstream usage;
    if (std::optional<int> status = Parse(argc, argv, arguments, out, usage)) {
        return *status == tools::kExitUsage ? WriteUsageError(usage.str(), json, out, err)
                                            : *status;
    }
    // Every input is checked before any printer is reached.
    std::string error;
    // A FIFO or a pipe is read until a stop signal.
    tools::WaitLimits inputLimits;
    inputLimits.stopped = [] { return StopSignal() != 0; };
    tools::InputEnd inputEnd = tools::InputEnd::Read;
    std::optional<std::vector<InventoryPrinter>> printers =
        LoadInventory(arguments.inventory, inputLimits, inputEnd, error);
    if (!printers) {
        return inputEnd == tools::InputEnd::Stopped
                   ? StoppedBeforeTheRun(arguments, err)
                   : WriteUsageError(UsageLine(arguments, error), json, out, err);
    }
    FleetOptions &options = arguments.options;
    if (arguments.command == "apply") {
        options.command = FleetCommand::Apply;
        std::optional<SettingsInput> desired =
            LoadSettingsFile(arguments.settings, inputLimits, inputEnd, error);
        if (!desired) {
            return inputEnd == tools::InputEnd::Stopped
                       ? StoppedBeforeTheRun(arguments, err)
                       : WriteUsageError(UsageLine(arguments, error), json, out, err);
        }
        options.desired = desired->setting;
    } else if (arguments.command == "test-print") {
        options.command = FleetCommand::TestPrint;
        options.print.bFontA = arguments.font != "b" ? 1 : 0;
        options.print.bFontB = arguments.font != "a" ? 1 : 0;
    }
    options.jobs = JobsThatFit(options.jobs, printers->size(), arguments.command, err);

    FleetReport report(out, err, stderr, arguments.json, arguments.command, options.check,
                       printers->size());
    std::vector<PrinterOutcome> outcomes = RunFleet(
        *printers, options,
        [&](std::size_t, const PrinterOutcome &outcome, const std::string &line) {
            return report.Done(outcome, line);
        },
        [&](std::size_t index, const PrinterOutcome &outcome) {
            return report.Line((*printers)[index], outcome);
        });
    return report.End(*printers, outcomes);
}

} // namespace quillor::cli
