#include "command_line.h"

#include <cstring>
#include <optional>

#include <CLI/CLI.hpp>

#include "command_table.h"
#include "command_word.h"
#include "escape.h"
#include "json_keys.h"
#include "parser_message.h"
#include "shared_options.h"

namespace quillor::cli {

namespace {

const char kDescription[] =
    "quillor: reads and writes the font settings 111, 112, 8 and 9 of a thermal receipt printer "
    "and prints its font sample chart, through the Quillor library.";

// The options of quillor itself, on quillor and on each command that takes
// them, bound to invocation.
void AddQuillorOptions(CLI::App &app, Invocation &invocation)
{
    AddPortOption(app, invocation.port);
    AddTimeoutOption(app, invocation.timeoutMs);
    AddDeadlineOption(app, invocation.deadlineMs,
                      "milliseconds that the whole command may take, from its start to its exit, "
                      "however the printer trickles or holds the line; then it fails with exit "
                      "status 1 (the default is far above what a real printer takes)");
    AddTraceFlag(app, invocation.trace);
    AddJsonFlag(app, invocation.json, "write the result as one JSON object on stdout");
}

// The end of every help; made only when a help is shown, as a command that
// runs never needs it.
std::string Footer()
{
    return std::string(
               "Exit status: 0 success, 1 the printer or the port failed, 2 usage error, ") +
           kStopExitStatusHelp +
           ". Run quillor help COMMAND for a command's options; quillor help fleet for many "
           "printers at once.\n\n" +
           JsonKeysHelp();
}

// Whether argv asks for a help (before any "--").
bool AsksForHelp(int argc, const char *const *argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            return false;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            return true;
        }
    }
    return false;
}

// The parser of quillor itself, without commands.
void SetUpQuillor(CLI::App &app, Invocation &invocation)
{
    // Options of the whole command may also stand behind the command. No
    // command, an unknown word or an unknown option are told by
    // ParseCommandLine, which names what was given.
    app.fallthrough();
    app.require_subcommand(0, 1);
    app.allow_extras();
    app.set_version_flag("--version", "quillor " QUILLOR_VERSION,
                         "print the version of quillor and exit");
    AddQuillorOptions(app, invocation);
    app.footer(Footer);
}

// The command that row describes, with its options bound to invocation; with no
// invocation only its name and summary, for quillor --help's list. quillor's
// own options, which may stand after the command, are quillor's (the command
// falls through to them); they are the command's too only for its help,
// which lists them, so that a command that runs builds them once.
CLI::App *AddCommand(CLI::App &app, const CommandRow &row, Invocation *invocation, bool forHelp)
{
    CLI::App *command = app.add_subcommand(row.name, row.summary());
    command->footer(Footer);
    if (invocation == nullptr) {
        return command;
    }
    if (row.takesQuillorOptions && forHelp) {
        AddQuillorOptions(*command, *invocation);
    }
    if (row.addOptions != nullptr) {
        row.addOptions(*command, *invocation);
    }
    return command;
}

// Runs CLI11 over argv. Returns nothing when parsing succeeded, or the exit
// status after --help or a usage error.
std::optional<int> RunParser(CLI::App &app, int argc, const char *const *argv, std::ostream &out,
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
    } catch (const CLI::ParseError &e) {
        std::vector<CLI::App *> commands = app.get_subcommands();
        err << "quillor: " << tools::ParserMessage(e) << " (see quillor "
            << (commands.empty() ? std::string() : commands.front()->get_name() + " ")
            << "--help)\n";
        return kExitUsage;
    }
    return std::nullopt;
}

// After a parse without a known command: the word or option that stands
// where the command should, named, and the commands listed.
int NoCommand(const CLI::App &app, const char *word, std::ostream &err)
{
    std::vector<std::string> extra = app.remaining();
    const std::string commands = "the commands are " + CommandNames();
    if (word != nullptr) {
        err << "quillor: unknown command \"" << tools::EscapeText(tools::Shorten(word, 40))
            << "\": " << commands << " (see quillor --help)\n";
    } else if (!extra.empty()) {
        err << "quillor: unknown option \"" << tools::EscapeText(tools::Shorten(extra.front(), 40))
            << "\" (see quillor --help)\n";
    } else {
        err << "quillor: give a command: " << commands << " (see quillor --help)\n";
    }
    return kExitUsage;
}

// What a command needs beyond its options' own checks: nothing when it may
// run, or the exit status after the refusal.
std::optional<int> CheckCommand(const Invocation &invocation, std::ostream &err)
{
    if (invocation.command == "set") {
        if (!invocation.assignments.empty() && !invocation.fromFile.empty()) {
            err << "quillor: give NUMBER=VALUE or --from FILE, not both (see quillor set "
                   "--help)\n";
            return kExitUsage;
        }
        if (invocation.assignments.empty() && invocation.fromFile.empty()) {
            err << "quillor: nothing to write: give NUMBER=VALUE for 111, 112, 8 or 9, or --from "
                   "FILE.json\n";
            return kExitUsage;
        }
    }
    if (invocation.command == "help" && invocation.helpTopic.size() > 2) {
        err << "quillor: give one command, or fleet and one of its commands\n";
        return kExitUsage;
    }
    return std::nullopt;
}

} // namespace

std::optional<int> ParseCommandLine(int argc, const char *const *argv, Invocation &invocation,
                                    std::ostream &out, std::ostream &err)
{
    CLI::App app{kDescription, "quillor"};
    SetUpQuillor(app, invocation);
    const int word = tools::CommandWordIndex(app, argc, argv);
    const CommandRow *row = word > 0 ? FindCommand(argv[word]) : nullptr;
    if (row != nullptr && row->ownCommandLine != nullptr) {
        invocation.command = row->name;
        if (word != 1) {
            err << "quillor: put " << row->name << " first, with its own options after it: "
                << "quillor " << row->name << " COMMAND ... (see quillor help " << row->name
                << ")\n";
            return kExitUsage;
        }
        return std::nullopt;
    }
    // Only the options of the command given are built; without one, the
    // commands are listed for the help.
    if (row != nullptr) {
        AddCommand(app, *row, &invocation, AsksForHelp(argc, argv));
    } else {
        for (const CommandRow &command : Commands()) {
            AddCommand(app, command, nullptr, false);
        }
    }
    if (std::optional<int> status = RunParser(app, argc, argv, out, err)) {
        return status;
    }
    if (row == nullptr || app.get_subcommands().empty()) {
        return NoCommand(app, word > 0 ? argv[word] : nullptr, err);
    }
    invocation.command = row->name;
    if (!app.remaining().empty()) {
        // An option that neither the command nor quillor knows.
        err << "quillor: unknown option or argument \""
            << tools::EscapeText(tools::Shorten(app.remaining().front(), 40)) << "\" (see quillor "
            << invocation.command << " --help)\n";
        return kExitUsage;
    }
    return CheckCommand(invocation, err);
}

int PrintHelp(const std::vector<std::string> &topic, std::ostream &out, std::ostream &err)
{
    Invocation scratch;
    CLI::App app{kDescription, "quillor"};
    SetUpQuillor(app, scratch);
    if (topic.empty()) {
        for (const CommandRow &command : Commands()) {
            AddCommand(app, command, nullptr, true);
        }
        out << app.help();
        return kExitOk;
    }
    const CommandRow *row = FindCommand(topic.front());
    if (row == nullptr) {
        err << "quillor: unknown command \"" << tools::EscapeText(tools::Shorten(topic.front(), 40))
            << "\": the commands are " << CommandNames() << "\n";
        return kExitUsage;
    }
    if (row->ownCommandLine != nullptr) {
        // Its own --help, after its command when one is named.
        std::vector<const char *> argv{row->name};
        for (std::size_t i = 1; i < topic.size(); ++i) {
            argv.push_back(topic[i].c_str());
        }
        argv.push_back("--help");
        return row->ownCommandLine(static_cast<int>(argv.size()), argv.data(), out, err);
    }
    if (topic.size() > 1) {
        err << "quillor: " << row->name << " has no commands of its own: quillor help " << row->name
            << "\n";
        return kExitUsage;
    }
    out << AddCommand(app, *row, &scratch, true)->help(app.get_name());
    return kExitOk;
}

} // namespace quillor::cli
