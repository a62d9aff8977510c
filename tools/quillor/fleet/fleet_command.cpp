#include "fleet_command.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <string>

#include <CLI/CLI.hpp>

#include "escape.h"
#include "exit_codes.h"
#include "fleet_report.h"
#include "fleet_run.h"
#include "inventory.h"
#include "settings_input.h"
#include "stop_signals.h"
#include "text_input.h"
#include "tool_platform.h"

namespace quillor::cli {
namespace {

struct FleetArguments {
    std::string command;
    std::string inventory;
    std::string settings; // apply --settings
    std::string font = "both";
    bool json = false;
    FleetOptions options;
};

void AddOptions(CLI::App &app, FleetArguments &arguments)
{
    app.require_subcommand(1);
    app.fallthrough();
    app.add_option("--inventory", arguments.inventory,
                   "the printers: one a line, NAME PORT [NUMBER=VALUE...], '#' for comments; or "
                   "JSON {\"printers\": [{\"name\", \"port\", \"settings\"}]}")
        ->required();
    app.add_option("--jobs", arguments.options.jobs, "printers reached at a time")
        ->check(CLI::Range(1, 1024))
        ->capture_default_str();
    app.add_option("--timeout", arguments.options.timeoutMs,
                   "milliseconds of each wait for a printer: a reply, taking bytes, a connection")
        ->check(CLI::Range(1, 600000))
        ->capture_default_str();
    app.add_option("--deadline", arguments.options.deadlineMs,
                   "milliseconds that one printer may take in all; then it fails alone")
        ->check(CLI::Range(1, 3600000))
        ->capture_default_str();
    app.add_flag("--json", arguments.json,
                 "one JSON object per printer per line, then a summary line, on stdout");
    app.footer("Exit status: 0 every printer succeeded, 1 some printer failed, 2 usage error, "
               "129/130/143 stopped by SIGHUP/SIGINT/SIGTERM (no further printer started), 141 "
               "the reader of stdout went away.");

    app.add_subcommand("get", "read the four font settings of every printer");
    CLI::App *apply = app.add_subcommand(
        "apply", "read, compare, write only the settings that differ, read back to verify");
    apply
        ->add_option("--settings", arguments.settings,
                     "the desired settings: a JSON file as set --from reads, "
                     "{\"settings\": {\"111\": 2, ...}}")
        ->required();
    apply->add_flag("--check", arguments.options.check, "write nothing: tell what would change");
    CLI::App *print = app.add_subcommand(
        "test-print", "print the character chart on every printer and cut the paper");
    print->add_option("--font", arguments.font, "the fonts of the chart: a, b or both")
        ->check(CLI::IsMember({"a", "b", "both"}, CLI::ignore_case))
        ->capture_default_str();
}

// Returns -1 when the fleet is to run, or the exit status after --help or a
// usage error.
int Parse(int argc, const char *const *argv, FleetArguments &arguments, std::ostream &out,
          std::ostream &err)
{
    CLI::App app{"quillor fleet: one command over every printer of an inventory, a number of "
                 "printers at a time.",
                 "quillor fleet"};
    AddOptions(app, arguments);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        out << app.help();
        return tools::kExitOk;
    } catch (const CLI::CallForAllHelp &) {
        out << app.help("", CLI::AppFormatMode::All);
        return tools::kExitOk;
    } catch (const CLI::ParseError &e) {
        if (app.get_subcommands().empty()) {
            err << "quillor: fleet: give a command: get, apply or test-print (see quillor fleet "
                   "--help)\n";
        } else {
            err << "quillor: fleet: " << e.what() << " (see quillor fleet --help)\n";
        }
        return tools::kExitUsage;
    }
    arguments.command = app.get_subcommands().front()->get_name();
    return -1;
}

int Usage(const FleetArguments &arguments, const std::string &what, std::ostream &err)
{
    err << "quillor: fleet " << arguments.command << ": " << tools::EscapeText(what) << "\n";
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
    if (int status = Parse(argc, argv, arguments, out, err); status >= 0) {
        return status;
    }
    // Every input is checked before any printer is reached.
    std::string error;
    // A FIFO or a pipe is read until a stop signal; the caller reports it.
    tools::WaitLimits inputLimits;
    inputLimits.stopped = [] { return StopSignal() != 0; };
    tools::InputEnd inputEnd = tools::InputEnd::Read;
    std::optional<std::vector<FleetPrinter>> printers =
        LoadInventory(arguments.inventory, inputLimits, inputEnd, error);
    if (!printers) {
        return inputEnd == tools::InputEnd::Stopped ? StoppedBeforeTheRun(arguments, err)
                                                    : Usage(arguments, error, err);
    }
    FleetOptions &options = arguments.options;
    if (arguments.command == "apply") {
        options.command = FleetCommand::Apply;
        std::optional<SettingsInput> desired =
            LoadSettingsFile(arguments.settings, inputLimits, inputEnd, error);
        if (!desired) {
            return inputEnd == tools::InputEnd::Stopped ? StoppedBeforeTheRun(arguments, err)
                                                        : Usage(arguments, error, err);
        }
        options.desired = desired->setting;
    } else if (arguments.command == "test-print") {
        options.command = FleetCommand::TestPrint;
        for (char &c : arguments.font) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        options.print.bFontA = arguments.font != "b" ? 1 : 0;
        options.print.bFontB = arguments.font != "a" ? 1 : 0;
    }
    options.jobs = JobsThatFit(options.jobs, printers->size(), arguments.command, err);

    FleetReport report(out, err, stderr, arguments.json, arguments.command, options.check,
                       printers->size());
    std::vector<PrinterOutcome> outcomes =
        RunFleet(*printers, options, [&](std::size_t index, const PrinterOutcome &outcome) {
            return report.Done((*printers)[index], outcome);
        });
    return report.End(*printers, outcomes);
}

} // namespace quillor::cli
