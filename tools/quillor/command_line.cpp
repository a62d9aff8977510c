#include "command_line.h"

#include <cctype>

#include <CLI/CLI.hpp>

#include "port_locator.h"

namespace quillor::cli {

namespace {

// The options of quillor itself and its three commands, bound to invocation.
void AddOptions(CLI::App &app, Invocation &invocation)
{
    // Options of the whole command may also stand behind the subcommand.
    app.fallthrough();
    app.require_subcommand(1);
    app.set_version_flag("--version", "quillor " QUILLOR_VERSION,
                         "print the version of quillor and exit");
    app.add_option("--port", invocation.port, "the printer: " + PortKindsHelp())
        ->capture_default_str();
    app.add_option("--timeout", invocation.timeoutMs,
                   "milliseconds of each single wait for the printer: for a reply (counted from "
                   "the last byte written or read), for taking written bytes, for a TCP "
                   "connection")
        ->check(CLI::Range(1, 600000))
        ->capture_default_str();
    app.add_option("--deadline", invocation.deadlineMs,
                   "milliseconds that the whole command may take, from its start to its exit, "
                   "however the printer trickles or holds the line; then it fails with exit "
                   "status 1 (the default is far above what a real printer takes)")
        ->check(CLI::Range(1, 3600000))
        ->capture_default_str();
    app.add_flag("--trace", invocation.trace,
                 "show every prepare, write and read of the port on stderr, bytes in hex");
    app.add_flag("--json", invocation.json, "write the result as one JSON object on stdout");
    app.footer("Exit status: 0 success, 1 the printer or the port failed, 2 usage error. "
               "Run quillor COMMAND --help for a command's options; quillor fleet --help for "
               "many printers at once.");

    CLI::App *get = app.add_subcommand("get", "read the four font settings");

    CLI::App *set = app.add_subcommand(
        "set", "write font settings: set 111=N 112=N 8=N 9=N (any of them), or set --from FILE");
    CLI::Option *assignments =
        set->add_option("assignments", invocation.assignments,
                        "NUMBER=VALUE, for the settings 111, 112, 8 and 9, values 0 to 65535");
    CLI::Option *from = set->add_option("--from", invocation.fromFile,
                                        "take the values from a JSON file that get --json wrote");
    from->excludes(assignments);
    set->add_flag("--no-verify", invocation.noVerify,
                  "do not read the written settings back (by default set reads them back and "
                  "fails, exit status 1, when one differs or cannot be read)");

    CLI::App *print = app.add_subcommand(
        "test-print", "print the character chart of codes 20h to FFh and cut the paper");
    print->add_option("--font", invocation.font, "the fonts to print the chart in: a, b or both")
        ->check(CLI::IsMember({"a", "b", "both"}, CLI::ignore_case))
        ->capture_default_str();
    print->add_option("--preview", invocation.preview,
                      "with the virtual printer (--port sim): also write the picture of the "
                      "printed page, as the print head burns it, into this PNG file");

    CLI::App *ports = app.add_subcommand(
        "ports", "list the ports of this machine where a printer may be: USB printers, USB serial "
                 "adapters and built-in serial ports, with what the system knows of each and "
                 "whether you may open it");

    // quillor fleet parses its own command line (fleet_command.h); this entry
    // lists it and catches it behind other options.
    CLI::App *fleet = app.add_subcommand(
        "fleet", "many printers at once: quillor fleet get|apply|test-print --inventory FILE "
                 "(see quillor fleet --help)");
    fleet->allow_extras();
    fleet->prefix_command();
    fleet->fallthrough(false);

    const std::string commonOptions =
        "The options of quillor itself may stand before or after the command: --port PORT "
        "(default sim), --timeout MS (default 2000), --deadline MS (default 60000), --trace, "
        "--json; see quillor --help.";
    ports->footer("With --json: one JSON object. QUILLOR_SYSTEM_ROOT=DIR reads DIR/sys and "
                  "DIR/dev instead of the machine's own.");
    for (CLI::App *command : {get, set, print}) {
        command->footer(commonOptions);
    }
}

// Runs CLI11 over argv. Returns -1 when parsing succeeded, or the exit status
// after --help or a usage error.
int RunParser(CLI::App &app, int argc, const char *const *argv, std::ostream &out,
              std::ostream &err)
{
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        out << app.help();
        return kExitOk;
    } catch (const CLI::CallForAllHelp &) {
        out << app.help("", CLI::AppFormatMode::All);
        return kExitOk;
    } catch (const CLI::CallForVersion &e) {
        out << e.what() << "\n";
        return kExitOk;
    } catch (const CLI::RequiredError &e) {
        if (app.get_subcommands().empty()) {
            err << "quillor: give a command: get, set, test-print, ports or fleet (see quillor "
                   "--help)\n";
        } else {
            err << "quillor: " << e.what() << " (see quillor --help)\n";
        }
        return kExitUsage;
    } catch (const CLI::ParseError &e) {
        err << "quillor: " << e.what() << " (see quillor --help)\n";
        return kExitUsage;
    }
    return -1;
}

} // namespace

int ParseCommandLine(int argc, const char *const *argv, Invocation &invocation, std::ostream &out,
                     std::ostream &err)
{
    CLI::App app{"quillor: reads and writes the font settings 111, 112, 8 and 9 of a thermal "
                 "receipt printer and prints its font sample chart, through the Quillor library.",
                 "quillor"};
    AddOptions(app, invocation);
    if (int status = RunParser(app, argc, argv, out, err); status >= 0) {
        return status;
    }
    invocation.command = app.get_subcommands().front()->get_name();
    for (char &c : invocation.font) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (invocation.command == "fleet") {
        err << "quillor: fleet: put fleet first, with its own options after it: quillor fleet "
               "COMMAND --inventory FILE (see quillor fleet --help)\n";
        return kExitUsage;
    }
    if (invocation.command == "set" && invocation.assignments.empty() &&
        invocation.fromFile.empty()) {
        err << "quillor: set: nothing to write: give NUMBER=VALUE for 111, 112, 8 or 9, or --from "
               "FILE.json\n";
        return kExitUsage;
    }
    return -1;
}

} // namespace quillor::cli
