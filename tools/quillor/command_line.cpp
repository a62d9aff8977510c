/*
 * Turns quillor's command line into an Invocation with CLI11. ParseCommandLine builds the parser
 * in AddOptions, runs it in RunParser, and then makes the checks that it keeps from CLI11 so that
 * the messages can name what was given: a missing or unknown command, leftover words, a misplaced
 * fleet, a set with nothing to write. The parser writes straight into the caller's Invocation,
 * whose initial values serve as the defaults. AsksForJson stands apart and scans the raw
 * arguments, so it also works when the parse fails.
 */
#include "command_line.h"

#include <cctype>
#include <cstring>
#include <optional>

#include <CLI/CLI.hpp>

#include "decimal.h"
#include "escape.h"
#include "port_locator.h"
#include "tool_platform.h"

namespace quillor::cli {

namespace {

// Upper limits of --timeout (10 minutes) and --deadline (1 hour), in milliseconds. Both fit an
// int, which the cast in AddMillisecondsOption relies on.
constexpr unsigned kTimeoutLimitMs = 600000;
constexpr unsigned kDeadlineLimitMs = 3600000;

// A number of milliseconds as every number of quillor is written: decimal
// digits only, leading zeros allowed; 1 to limit.
std::optional<unsigned> ParseMilliseconds(const std::string &text, unsigned limit)
{
    std::optional<unsigned> ms = tools::ParseDecimal(text, limit);
    // Zero parses as a number but is refused here: "0250" gives 250, while "0" gives nothing.
    return ms && *ms > 0 ? ms : std::nullopt;
}

// An option of milliseconds from 1 to limit, stored in target.
CLI::Option *AddMillisecondsOption(CLI::App &app, const std::string &name, int &target,
                                   unsigned limit, const std::string &help)
{
    // The value passes through the parser as text, so that ParseMilliseconds alone decides what a
    // number is. CLI11 runs the check before the function that stores the value, which is why that
    // function may dereference the result without a test. target is held by reference and must
    // outlive the parse.
    return app
        .add_option_function<std::string>(
            name,
            [&target, limit](const std::string &text) {
                target = static_cast<int>(*ParseMilliseconds(text, limit));
            },
            help + "; decimal, 1 to " + std::to_string(limit))
        ->check(CLI::Validator(
            [limit](std::string &text) {
                // The text is shortened before it is escaped, so the 40 counts what the user typed
                // and the cut cannot fall inside an escape sequence.
                return ParseMilliseconds(text, limit)
                           ? std::string()
                           : "\"" + tools::EscapeText(tools::Shorten(text, 40)) +
                                 "\" is not a decimal number of milliseconds from 1 to " +
                                 std::to_string(limit);
            },
            "MS"))
        ->type_name("MS")
        ->default_str(std::to_string(target));
}

// Refuses an empty file name, which would otherwise read as the option not
// given (--from '' as no --from, --preview '' as no picture).
CLI::Validator NamesAFile(const std::string &what)
{
    // CLI11 reads an empty result as accepted and other text as the error. The empty description
    // keeps the check from adding words to the option's line in the help.
    return CLI::Validator(
        [what](std::string &text) {
            return text.empty() ? "an empty file name: give " + what : std::string();
        },
        "");
}

// The keys of the JSON object, for --help.
const char kJsonKeys[] =
    "JSON (--json): one object on stdout for every run, also for usage errors, with the keys "
    "command, port, virtual_printer, ok, result, result_name; get: settings {\"111\": N or "
    "null, ...}, errors [{setting, result, result_name, message}]; set: verified, written, "
    "skipped, "
    "error {step, message, left_in_user_setting_mode, not_written, differences}; test-print: "
    "fonts, error {step, "
    "message}, pages, preview; a failure before the library ran: error {step, message}; "
    "signal after SIGINT, SIGTERM or SIGHUP; sim for the virtual printer; exit_status. Keys "
    "are stable: new ones may be added, none is renamed, removed or changes its meaning.";

// The options of quillor itself and its three commands, bound to invocation.
void AddOptions(CLI::App &app, Invocation &invocation)
{
    // Options of the whole command may also stand behind the subcommand.
    app.fallthrough();
    // No command, an unknown word or an unknown option are told by
    // ParseCommandLine, which names what was given.
    app.require_subcommand(0, 1);
    // Makes CLI11 collect unknown words, which remaining() then returns, instead of throwing.
    // Subcommands copy this setting and fallthrough from their parent when they are created, so
    // both must be set before the first add_subcommand. Through fallthrough, the unknown words
    // behind a command such as get end up in app's own list.
    app.allow_extras();
    app.set_version_flag("--version", "quillor " QUILLOR_VERSION,
                         "print the version of quillor and exit");
    // capture_default_str takes the field's value at this moment, so the help shows the default
    // that the Invocation came with.
    app.add_option("--port", invocation.port, "the printer: " + PortKindsHelp())
        ->capture_default_str();
    AddMillisecondsOption(app, "--timeout", invocation.timeoutMs, kTimeoutLimitMs,
                          "milliseconds of each single wait for the printer: for a reply (counted "
                          "from the last byte written or read), for taking written bytes, for a "
                          "TCP connection");
    AddMillisecondsOption(app, "--deadline", invocation.deadlineMs, kDeadlineLimitMs,
                          "milliseconds that the whole command may take, from its start to its "
                          "exit, however the printer trickles or holds the line; then it fails "
                          "with exit status 1 (the default is far above what a real printer "
                          "takes)");
    app.add_flag("--trace", invocation.trace,
                 "show every prepare, write and read of the port on stderr, bytes in hex");
    app.add_flag("--json", invocation.json, "write the result as one JSON object on stdout");
    app.footer(std::string("Exit status: 0 success, 1 the printer or the port failed, 2 usage "
                           "error, 129/130/143 stopped by SIGHUP/SIGINT/SIGTERM. Run quillor "
                           "COMMAND --help for a command's options; quillor fleet --help for "
                           "many printers at once.\n\n") +
               kJsonKeys);

    CLI::App *get = app.add_subcommand("get", "read the four font settings");

    CLI::App *set = app.add_subcommand(
        "set", "write font settings: set 111=N 112=N 8=N 9=N (any of them), or set --from FILE");
    CLI::Option *assignments =
        set->add_option("assignments", invocation.assignments,
                        "NUMBER=VALUE, for the settings 111, 112, 8 and 9, values 0 to 65535");
    CLI::Option *from = set->add_option(
        "--from", invocation.fromFile,
        "take the values from a JSON file that get --json wrote (- for standard input; at most "
        "1 MiB); a setting that it holds as null is skipped");
    from->check(NamesAFile("the JSON file, or - for standard input"));
    // The exclusion works both ways: giving --from together with NUMBER=VALUE in either order is a
    // parse error, so the two sources of values never mix.
    from->excludes(assignments);
    set->add_flag("--no-verify", invocation.noVerify,
                  "do not read the written settings back (by default set reads them back and "
                  "fails, exit status 1, when one differs or cannot be read)");

    CLI::App *print = app.add_subcommand(
        "test-print", "print the character chart of codes 20h to FFh and cut the paper");
    // check() tests a copy of the value, so "BOTH" is accepted but stored as typed;
    // ParseCommandLine puts it into lower case later.
    print->add_option("--font", invocation.font, "the fonts to print the chart in: a, b or both")
        ->check(CLI::IsMember({"a", "b", "both"}, CLI::ignore_case))
        ->capture_default_str();
    print
        ->add_option("--preview", invocation.preview,
                     "with the virtual printer (--port sim): also write the picture of the "
                     "printed page, as the print head burns it, into this PNG file")
        ->check(NamesAFile("the PNG file to write"));

    CLI::App *ports = app.add_subcommand("ports", PortsCommandHelp());

    // quillor fleet parses its own command line (fleet_command.h); this entry
    // lists it and catches it behind other options.
    CLI::App *fleet = app.add_subcommand(
        "fleet", "many printers at once: quillor fleet get|apply|test-print --inventory FILE "
                 "(see quillor fleet --help)");
    // prefix_command stops the parsing at the first word that fleet does not know and leaves the
    // rest unparsed. With fallthrough off these words stay with fleet and do not reach
    // app.remaining(), so ParseCommandLine gets past its check for leftovers to the message that
    // tells the user to put fleet first.
    fleet->allow_extras();
    fleet->prefix_command();
    fleet->fallthrough(false);

    CLI::App *help = app.add_subcommand("help", "show the help of quillor or of one command");
    // app accepts one subcommand at most, so in "quillor help get" the word get is taken as this
    // argument and does not start a second command.
    help->add_option("command", invocation.helpTopic, "the command whose help to show");

    // The help of a subcommand does not list the options of its parent, so this footer names them.
    // The defaults in it are plain text and do not follow a change of kDefaultTimeoutMs or
    // kDefaultDeadlineMs.
    const std::string commonOptions =
        "The options of quillor itself may stand before or after the command: --port PORT "
        "(default sim), --timeout MS (default 2000), --deadline MS (default 60000), --trace, "
        "--json; see quillor --help.";
    ports->footer(PortsCommandFooter());
    for (CLI::App *command : {get, set, print}) {
        command->footer(commonOptions);
    }
}

// Runs CLI11 over argv. Returns -1 when parsing succeeded, or the exit status
// after --help or a usage error.
int RunParser(CLI::App &app, int argc, const char *const *argv, std::ostream &out,
              std::ostream &err)
{
    // The three CallFor classes derive from ParseError, so their handlers must stand before its
    // handler; otherwise --help and --version would end as usage errors.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        // When a subcommand was parsed, help() gives that subcommand's help, so "quillor get
        // --help" shows the options of get.
        out << app.help();
        return kExitOk;
    } catch (const CLI::CallForAllHelp &) {
        out << app.help("", CLI::AppFormatMode::All);
        return kExitOk;
    } catch (const CLI::CallForVersion &e) {
        out << e.what() << "\n";
        return kExitOk;
    } catch (const CLI::ParseError &e) {
        err << "quillor: " << tools::EscapeText(e.what()) << " (see quillor --help)\n";
        return kExitUsage;
    }
    return -1;
}

// "get, set, test-print and help": the commands, from the parser's table.
std::string CommandList(CLI::App &app)
{
    // The empty filter selects the overload that returns all declared subcommands; without an
    // argument get_subcommands() returns those that were parsed.
    std::vector<CLI::App *> commands = app.get_subcommands({});
    std::string list;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        // For the six subcommands this gives "get, set, test-print, ports, fleet and help": i = 5
        // is the last, as 5 + 1 == 6, and takes " and ".
        list += (i == 0 ? "" : i + 1 == commands.size() ? " and " : ", ") + commands[i]->get_name();
    }
    return list;
}

// After a parse without a known command: the word or option that stands
// where the command should, named, and the commands listed.
int NoCommand(CLI::App &app, std::ostream &err)
{
    std::vector<std::string> extra = app.remaining();
    const std::string commands = "the commands are " + CommandList(app);
    // rfind with position 0 looks at the start of the word alone, so "-x" counts as an option and
    // "test-prnt" as a command. Without extra words there is nothing to name, and the list of
    // commands has to do.
    if (extra.empty()) {
        err << "quillor: give a command: " << commands << " (see quillor --help)\n";
    } else if (extra.front().rfind("-", 0) == 0) {
        err << "quillor: unknown option \"" << tools::EscapeText(tools::Shorten(extra.front(), 40))
            << "\" (see quillor --help)\n";
    } else {
        err << "quillor: unknown command \"" << tools::EscapeText(tools::Shorten(extra.front(), 40))
            << "\": " << commands << " (see quillor --help)\n";
    }
    return kExitUsage;
}

// quillor help [COMMAND]: the help of quillor or of COMMAND on out.
int Help(CLI::App &app, const std::string &topic, std::ostream &out, std::ostream &err)
{
    if (topic.empty()) {
        // app.help() would show the help of the command that was parsed.
        out << app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
        return kExitOk;
    }
    for (CLI::App *command : app.get_subcommands({})) {
        if (command->get_name() == topic) {
            // The name passed in goes before the command's own, so that the usage line reads
            // "quillor get" and not just "get".
            out << command->help(app.get_name());
            return kExitOk;
        }
    }
    err << "quillor: unknown command \"" << tools::EscapeText(tools::Shorten(topic, 40))
        << "\": the commands are " << CommandList(app) << "\n";
    return kExitUsage;
}

} // namespace

bool AsksForJson(int argc, const char *const *argv)
{
    // Starts at 1 to skip the program's name and stops at "--", behind which words are no longer
    // options. It does not know which options take a value, so a --json standing in the place of a
    // value counts as well.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            return false;
        }
        if (std::strcmp(argv[i], "--json") == 0) {
            return true;
        }
    }
    return false;
}

// The checks run from the general to the particular: the parser's own result, no command, leftover
// words, then the rules of single commands. Leftovers are refused before help is handled, so help
// with a word too many is an error and prints no help. app lives only during this call, while the
// results stay in invocation.
int ParseCommandLine(int argc, const char *const *argv, Invocation &invocation, std::ostream &out,
                     std::ostream &err)
{
    CLI::App app{"quillor: reads and writes the font settings 111, 112, 8 and 9 of a thermal "
                 "receipt printer and prints its font sample chart, through the Quillor library.",
                 "quillor"};
    AddOptions(app, invocation);
    // Zero and above is an exit status, so a printed help (kExitOk) ends here just as a usage
    // error does; RunParser's -1 lets the work go on.
    if (int status = RunParser(app, argc, argv, out, err); status >= 0) {
        return status;
    }
    if (app.get_subcommands().empty()) {
        return NoCommand(app, err);
    }
    // At most one subcommand can have been parsed, so the front one is the command.
    invocation.command = app.get_subcommands().front()->get_name();
    if (!app.remaining().empty()) {
        // An option that neither the command nor quillor knows.
        err << "quillor: unknown option or argument \""
            << tools::EscapeText(tools::Shorten(app.remaining().front(), 40)) << "\" (see quillor "
            << invocation.command << " --help)\n";
        return kExitUsage;
    }
    if (invocation.command == "help") {
        return Help(app, invocation.helpTopic, out, err);
    }
    for (char &c : invocation.font) {
        // std::tolower is defined for the values of unsigned char and EOF; a plain char may be
        // negative, hence the inner cast.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (invocation.command == "fleet") {
        err << "quillor: put fleet first, with its own options after it: quillor fleet "
               "COMMAND --inventory FILE (see quillor fleet --help)\n";
        return kExitUsage;
    }
    // An empty fromFile can only mean that --from was not given, because NamesAFile has refused an
    // empty name during the parse.
    if (invocation.command == "set" && invocation.assignments.empty() &&
        invocation.fromFile.empty()) {
        err << "quillor: nothing to write: give NUMBER=VALUE for 111, 112, 8 or 9, or --from "
               "FILE.json\n";
        return kExitUsage;
    }
    return -1;
}

} // namespace quillor::cli
