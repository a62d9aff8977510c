// What the quillor command takes in before it touches a port: its command
// line, the values to write, and the texts of the library's results.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Quillor.h"
#include "child_process.h"
#include "command_line.h"
#include "shared_options.h"
#include "command_table.h"
#include "fleet_command.h"
#include "result_text.h"
#include "settings_input.h"

namespace quillor::test {
namespace {

using cli::Invocation;

// ---------------------------------------------------------------------------
// Values to write.

TEST(Assignments, TakeAnySubsetOfTheFourSettings)
{
    std::string error;
    // Holds both ends of the range, 0 and 65535, and a value with leading zeros, which is read as
    // decimal: 00017 is 17, not the octal 15.
    auto input = cli::ParseAssignments({"9=65535", "111=0", "8=00017"}, error);
    ASSERT_TRUE(input) << error;
    // The mask is compared whole: setting 112 was not given, so its bit must be absent. The bit
    // also tells a 0 that is to be written, as for 111, from a setting that was left out.
    EXPECT_EQ(input->setting.dwValidMask,
              QUILLOR_VALID_SETTING9 | QUILLOR_VALID_SETTING111 | QUILLOR_VALID_SETTING8);
    EXPECT_EQ(input->setting.wSetting9, 65535);
    EXPECT_EQ(input->setting.wSetting111, 0);
    EXPECT_EQ(input->setting.wSetting8, 17);
}

TEST(Assignments, KeepTheUsersOrder)
{
    std::string error;
    auto input = cli::ParseAssignments({"9=1", "111=2", "8=3"}, error);
    ASSERT_TRUE(input) << error;
    // The structure's fields keep no order, so the order of the arguments is held in a list beside
    // it. The numbers here are sorted neither up nor down, which would show a list that had been
    // sorted.
    EXPECT_EQ(input->order, (std::vector<unsigned>{9, 111, 8}));
    EXPECT_TRUE(input->skipped.empty());
}

TEST(Assignments, RefuseBadInputWithAReason)
{
    // The rows lie on the edges of the rules. 65536 is one above the largest value, and the twenty
    // nines do not fit in 64 bits, so they must be refused and not wrap round. "1111" shows that a
    // number is matched whole and not by its beginning. The last row is refused although each of
    // its values is good by itself.
    const std::pair<std::vector<std::string>, const char *> cases[] = {
        {{}, "nothing to write"},
        {{"111"}, "is not NUMBER=VALUE"},
        {{"111=65536"}, "from 0 to 65535"},
        {{"111=-1"}, "from 0 to 65535"},
        {{"111=0x10"}, "from 0 to 65535"},
        {{"111="}, "from 0 to 65535"},
        {{"111=99999999999999999999"}, "from 0 to 65535"},
        {{"7=1"}, "only the settings 111, 112, 8 and 9"},
        {{"=1"}, "only the settings"},
        {{"1111=1"}, "only the settings"},
        {{"111=1", "111=2"}, "given twice"},
    };
    for (const auto &[args, reason] : cases) {
        std::string error;
        EXPECT_FALSE(cli::ParseAssignments(args, error)) << reason;
        EXPECT_NE(error.find(reason), std::string::npos) << error;
    }
}

TEST(SettingsJson, TakesWhatGetJsonWrites)
{
    // The text has the keys that surround the settings in a result of get. They are passed over,
    // so a saved result can be given back to set without editing.
    std::string text = R"({"command": "get", "port": "sim", "virtual_printer": true, "ok": true,
        "result": 1, "result_name": "QUILLOR_OK",
        "settings": {"111": 5, "112": 0, "8": 65535, "9": 3}, "errors": []})";
    std::string error;
    auto input = cli::ParseSettingsJson(text, "get.json", error);
    ASSERT_TRUE(input) << error;
    // All four bits are set, also the one for 112, whose value is 0.
    EXPECT_EQ(input->setting.dwValidMask, QUILLOR_VALID_ALL);
    EXPECT_EQ(input->setting.wSetting111, 5);
    EXPECT_EQ(input->setting.wSetting112, 0);
    EXPECT_EQ(input->setting.wSetting8, 65535);
    EXPECT_EQ(input->setting.wSetting9, 3);
}

TEST(SettingsJson, RefusesBadFilesWithAReason)
{
    // Some rows would pass if only the parsed value were looked at. -0 equals 0 as a number, so it
    // is refused for its sign. "00111" is the same setting as "111" once read as a number, so the
    // two are duplicates. A repeated "settings" key would silently hide one of the two objects.
    // 1e400 is beyond the range of a double and is reported as malformed, whereas 65536 is a good
    // number out of range.
    const std::pair<const char *, const char *> cases[] = {
        {"{\"settings\": {\"111\": 5", "not valid JSON"},
        {"", "not valid JSON"},
        {"[]", "\"settings\" object"},
        {"{\"settings\": [1]}", "\"settings\" object"},
        {"{\"settings\": {}}", "no value"},
        {"{\"settings\": {\"10\": 1}}", "only the settings"},
        {"{\"settings\": {\"111\": 65536}}", "from 0 to 65535"},
        {"{\"settings\": {\"111\": -3}}", "from 0 to 65535"},
        {"{\"settings\": {\"111\": -0}}", "from 0 to 65535, not -0"},
        {"{\"settings\": {\"111\": 1.5}}", "from 0 to 65535"},
        {"{\"settings\": {\"111\": \"5\"}}", "from 0 to 65535"},
        {"{\"settings\": {\"111\": null}}", "holds no value to write, only null"},
        {"{\"settings\": {\"111\": 1e400}}", "malformed, not valid JSON: number overflow"},
        {"{\"settings\": {\"111\": 1, \"111\": 2}}", "setting 111 given twice"},
        {"{\"settings\": {\"111\": 1, \"00111\": 2}}", "setting 111 given twice"},
        {"{\"settings\": {\"8\": 1}, \"settings\": {}}", "\"settings\" given twice"},
        {"{\"settings\": {\"111\": [[[[1]]]]}}", "from 0 to 65535, not an array"},
        {"{\"settings\": {\"111\": {\"a\": 1}}}", "from 0 to 65535, not an object"},
        {"{\"settings\": {\"111\": 99999999999999999999999}}", "from 0 to 65535, not"},
        {"{\"settings\": 5}", "\"settings\" object"},
        {"5", "\"settings\" object"},
        {"{\"other\": 1}", "\"settings\" object"},
        {"{\"settings\": {\"111\": 1}} x", "malformed, not valid JSON"},
    };
    for (const auto &[text, reason] : cases) {
        std::string error;
        EXPECT_FALSE(cli::ParseSettingsJson(text, "in.json", error)) << text;
        EXPECT_NE(error.find(reason), std::string::npos) << text << ": " << error;
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // message begins with the file's name.
        EXPECT_EQ(error.rfind("in.json: ", 0), 0u) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
        EXPECT_LT(error.size(), 200u) << "short: " << error;
    }
}

TEST(SettingsJson, BoundsTheDepthAndNeverQuotesAWholeValue)
{
    const std::string deep(100000, '[');
    // Every text is about 100,000 characters long or more. The first nests its arrays under a key
    // that is of no interest, so the depth must be bounded there too. The second must be refused
    // at the first bracket of the value, before the depth limit or the missing end of the text is
    // reached. The others put the length into a value, a key and a broken word.
    const std::pair<std::string, const char *> cases[] = {
        {"{\"a\": " + deep + std::string(100000, ']') + ", \"settings\": {\"111\": 1}}",
         "nest deeper than 32 levels"},
        {"{\"settings\": {\"111\": " + deep, "not an array"},
        {"{\"settings\": {\"111\": \"" + std::string(100000, 'x') + "\"}}", "not \"xxx"},
        {"{\"settings\": {\"" + std::string(100000, '7') + "\": 1}}", "only the settings"},
        {"{\"settings\": {\"111\": 1}, \"x\": tru" + std::string(100000, 'e'), "malformed"},
    };
    for (const auto &[text, reason] : cases) {
        std::string error;
        EXPECT_FALSE(cli::ParseSettingsJson(text, "in.json", error)) << reason;
        EXPECT_NE(error.find(reason), std::string::npos) << error.substr(0, 300);
        // Only the beginning of a long value may be quoted, so the message stays short however
        // long the input is.
        EXPECT_LT(error.size(), 300u) << error.substr(0, 300);
    }
    // Just inside the bound, as deep as the bound allows.
    std::string error;
    // The outer object and thirty arrays make 31 open levels, under the 32 that the refusal names.
    std::string inside =
        "{\"a\": " + std::string(30, '[') + std::string(30, ']') + ", \"settings\": {\"111\": 1}}";
    EXPECT_TRUE(cli::ParseSettingsJson(inside, "in.json", error)) << error;
}

TEST(SettingsJson, KeepsTheFilesOrderAndSkipsNull)
{
    std::string error;
    // A null is neither written nor an error while another setting has a value. 112 and 9 go to
    // the skipped list and get no bit in the mask. A file with nothing but nulls is refused, as a
    // row further up shows.
    auto input = cli::ParseSettingsJson(
        R"({"settings": {"8": 1, "112": null, "111": 2, "9": null}})", "in.json", error);
    ASSERT_TRUE(input) << error;
    EXPECT_EQ(input->order, (std::vector<unsigned>{8, 111}));
    EXPECT_EQ(input->skipped, (std::vector<unsigned>{112, 9}));
    EXPECT_EQ(input->setting.dwValidMask, QUILLOR_VALID_SETTING8 | QUILLOR_VALID_SETTING111);
    EXPECT_EQ(input->setting.wSetting111, 2);
}

TEST(SettingsFile, IsReadUpToTheLimitOnly)
{
    TempDir dir;
    const std::string body = R"({"settings": {"111": 4}})";
    struct Case {
        std::size_t size;
        bool taken;
    };
    // The limit itself is still accepted, and one byte more is refused.
    for (const Case &c : {Case{body.size(), true}, Case{cli::kSettingsFileLimit, true},
                          Case{cli::kSettingsFileLimit + 1, false}}) {
        // Spaces after the closing brace keep the JSON valid, so the three files differ in size
        // alone. The first gets none.
        std::string text = body + std::string(c.size - body.size(), ' ');
        WriteFile(dir.File("in.json"), text);
        std::string error;
        auto input = cli::LoadSettingsFile(dir.File("in.json"), error);
        EXPECT_EQ(input.has_value(), c.taken) << c.size << ": " << error;
        if (!c.taken) {
            EXPECT_NE(error.find("larger than the limit of 1024 KiB"), std::string::npos) << error;
        }
    }
    std::string error;
    // This device never ends and reports no useful size, so the limit has to be applied to the
    // bytes as they are read.
    EXPECT_FALSE(cli::LoadSettingsFile("/dev/zero", error));
    EXPECT_NE(error.find("/dev/zero: larger than the limit"), std::string::npos) << error;
    // A folder fails for another reason and must not be reported as too large.
    EXPECT_FALSE(cli::LoadSettingsFile(dir.Path(), error));
    EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
}

// ---------------------------------------------------------------------------
// Result names and sentences.

TEST(ResultText, EveryResultOfTheHeaderHasItsNameAndASentence)
{
    // The header as the library ships it, read as text: a result that it
    // gains or loses without a row in the tools' list fails here.
    std::ifstream in(QUILLOR_PUBLIC_HEADER);
    ASSERT_TRUE(in) << QUILLOR_PUBLIC_HEADER;
    // The first group takes the name and the second the number, with or without parentheses:
    // "#define QUILLOR_ERR_TIMEOUT (-64)" gives the name and -64. Defines with other names do not
    // match.
    const std::regex define(R"(^#define (QUILLOR_OK|QUILLOR_ERR_[A-Z0-9_]+) +\(?(-?[0-9]+)\)?)");
    std::vector<std::pair<std::int32_t, std::string>> header;
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (std::regex_search(line, match, define)) {
            header.emplace_back(std::stoi(match[2]), match[1]);
        }
    }
    // If the header's layout changed so that the pattern matched nothing, this would say so
    // directly, instead of blaming the tools' list.
    ASSERT_GE(header.size(), 2u) << "no result defines found in " << QUILLOR_PUBLIC_HEADER;
    const std::vector<std::int32_t> all = tools::AllResults();
    // This must stop the test, because the loop below uses one index for both lists. They have to
    // agree in order as well as in length.
    ASSERT_EQ(all.size(), header.size()) << "the tools' list of results and Quillor.h differ";
    std::set<std::string> texts;
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i], header[i].first) << header[i].second;
        EXPECT_STREQ(tools::quillor_result_name(header[i].first), header[i].second.c_str());
        std::string text = tools::quillor_result_text(header[i].first);
        // The name given to an unknown code, "unknown result", has 14 characters and would be too
        // short to pass as a sentence.
        EXPECT_GT(text.size(), 15u) << header[i].second;
        // insert reports false when the text is in the set already, so two results cannot share a
        // sentence.
        EXPECT_TRUE(texts.insert(text).second) << "the same sentence twice: " << text;
    }
    EXPECT_STREQ(tools::quillor_result_name(-12345), "unknown result");
    EXPECT_EQ(tools::DescribeResult(QUILLOR_ERR_TIMEOUT),
              "the printer did not answer in time (QUILLOR_ERR_TIMEOUT, -64)");
    // Memory that ran out is the user's machine's to mend, as it is when
    // quillor's own allocation fails.
    EXPECT_EQ(tools::DescribeResult(QUILLOR_ERR_NO_MEMORY),
              "memory ran out in the library or in the port: close other programs and run the "
              "command again (QUILLOR_ERR_NO_MEMORY, -45)");
    EXPECT_EQ(tools::PortStatusName(QUILLOR_PORT_BUSY), "BUSY");
    // A status without a name is shown as its number in hexadecimal, so that it is not lost to the
    // user.
    EXPECT_EQ(tools::PortStatusName(0x80000010u), "0x80000010");
}

// ---------------------------------------------------------------------------
// Command line.

struct ParseOutcome {
    std::optional<int> status; // nothing: the command is to run
    Invocation invocation;
    std::string out;
    std::string err;
};

// Runs the parser as main would, with the program's name put in front, so the tests list only what
// follows it. The vector is taken by value because that insertion changes it. Output goes to
// string streams and nothing is executed.
ParseOutcome Parse(std::vector<const char *> args)
{
    args.insert(args.begin(), "quillor");
    ParseOutcome outcome;
    std::ostringstream out;
    std::ostringstream err;
    outcome.status = cli::ParseCommandLine(static_cast<int>(args.size()), args.data(),
                                           outcome.invocation, out, err);
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}

TEST(CommandLine, ReadsTheCommandAndItsOptions)
{
    ParseOutcome get = Parse({"--port", "tcp://h", "get", "--json"});
    // An empty status means that parsing succeeded and the command is still to be run. Help, the
    // version and refusals carry an exit status instead.
    ASSERT_EQ(get.status, std::nullopt) << get.err;
    EXPECT_EQ(get.invocation.command, "get");
    EXPECT_EQ(get.invocation.port, "tcp://h");
    EXPECT_TRUE(get.invocation.json);
    // The default, as no --timeout was given.
    EXPECT_EQ(get.invocation.timeoutMs, 2000);

    // Options of the whole command also stand behind the subcommand.
    ParseOutcome set =
        Parse({"set", "111=3", "8=1", "--port", "sim", "--trace", "--timeout", "50"});
    ASSERT_EQ(set.status, std::nullopt) << set.err;
    EXPECT_EQ(set.invocation.assignments, (std::vector<std::string>{"111=3", "8=1"}));
    EXPECT_TRUE(set.invocation.trace);
    EXPECT_EQ(set.invocation.timeoutMs, 50);

    ParseOutcome from = Parse({"set", "--from", "a.json"});
    ASSERT_EQ(from.status, std::nullopt) << from.err;
    EXPECT_EQ(from.invocation.fromFile, "a.json");

    ParseOutcome print = Parse({"test-print", "--font", "B"});
    ASSERT_EQ(print.status, std::nullopt) << print.err;
    // The font is accepted in either case and stored in lower case, so later code has one form to
    // compare.
    EXPECT_EQ(print.invocation.font, "b");
    EXPECT_EQ(Parse({"test-print"}).invocation.font, "both");
    // An empty name means that no preview was asked for. That is why an empty name given by the
    // user has to be refused, as the last test checks.
    EXPECT_EQ(Parse({"test-print"}).invocation.preview, "");
    EXPECT_EQ(Parse({"test-print", "--preview", "page.png"}).invocation.preview, "page.png");
}

TEST(CommandLine, HelpForEachCommandExitsZero)
{
    for (auto args : std::vector<std::vector<const char *>>{
             {"--help"}, {"get", "--help"}, {"set", "--help"}, {"test-print", "--help"}}) {
        ParseOutcome outcome = Parse(args);
        // The status is set, so the caller ends with it and no command is run. The help goes to
        // standard output and leaves standard error empty.
        EXPECT_EQ(outcome.status, cli::kExitOk) << args[0];
        EXPECT_NE(outcome.out.find("--port"), std::string::npos) << outcome.out;
        EXPECT_TRUE(outcome.err.empty());
    }
    EXPECT_NE(Parse({"set", "--help"}).out.find("--from"), std::string::npos);
    EXPECT_NE(Parse({"test-print", "--help"}).out.find("--font"), std::string::npos);
    EXPECT_NE(Parse({"test-print", "--help"}).out.find("--preview"), std::string::npos);
}

// --timeout of quillor and of quillor fleet and the values of set take
// numbers in the same forms: decimal digits, any number of leading zeros.
TEST(CommandLine, TimeoutAndSettingValuesTakeTheSameNumbers)
{
    // Several refused forms are worth 100 in other notations: 0x64, 0o144, 0b1100100 and 1e2. They
    // are refused for how they are written, not for their size. 0100 is one hundred and not the
    // octal 64, and blanks or a plus sign are not trimmed away.
    const std::pair<const char *, bool> cases[] = {
        {"100", true},        {"0100", true},  {"0000000000000000000000000100", true},
        {"0x64", false},      {"0X64", false}, {"0o144", false},
        {"0b1100100", false}, {"1e2", false},  {"+100", false},
        {" 100", false},      {"100 ", false}, {"100.0", false},
        {"", false},          {"-100", false}, {"\xEF\xBC\x91\xEF\xBC\x90\xEF\xBC\x90", false},
    };
    for (const auto &[form, taken] : cases) {
        ParseOutcome timeout = Parse({"--timeout", form, "get"});
        EXPECT_EQ(timeout.status, taken ? std::nullopt : std::optional<int>(cli::kExitUsage))
            << form << ": " << timeout.err;
        if (taken) {
            EXPECT_EQ(timeout.invocation.timeoutMs, 100) << form;
        }
        // quillor fleet takes the same forms: it refuses the number, or goes
        // on to the inventory (which does not exist).
        const char *fleet[] = {"fleet", "get", "--inventory", "/nonexistent", "--timeout", form};
        std::ostringstream fleetOut;
        std::ostringstream fleetErr;
        // The fleet command fails with the same status either way, so the status cannot tell
        // whether the number was taken. The message can: it names --timeout only when the number
        // was refused. The argument list begins with "fleet", without the program's name, and 6 is
        // its length.
        EXPECT_EQ(cli::RunFleetCommand(6, fleet, fleetOut, fleetErr), cli::kExitUsage);
        EXPECT_EQ(fleetErr.str().find("--timeout") == std::string::npos, taken)
            << form << ": " << fleetErr.str();
        std::string error;
        // The same form as a value of set. Its range ends at 65535, so 100 fits here and in
        // --timeout, and only the notation decides.
        auto value = cli::ParseAssignments({std::string("111=") + form}, error);
        EXPECT_EQ(value.has_value(), taken) << form << ": " << error;
        if (taken) {
            EXPECT_EQ(value->setting.wSetting111, 100) << form;
        }
    }
}

// The status is a plain number here, since a request for help leads to an exit status whether the
// topic is known or not. That of ParseOutcome may be empty.
struct HelpOutcome {
    int status;
    std::string out;
    std::string err;
};

// quillor help TOPIC...
HelpOutcome Help(const std::vector<std::string> &topic)
{
    std::ostringstream out;
    std::ostringstream err;
    int status = cli::PrintHelp(topic, out, err);
    return {status, out.str(), err.str()};
}

TEST(CommandLine, HelpAndUnknownWordsNameWhatWasGivenAndListTheCommands)
{
    HelpOutcome help = Help({});
    EXPECT_EQ(help.status, cli::kExitOk) << help.err;
    for (const char *part : {"Usage: quillor", "get", "set", "test-print", "--port"}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << part << " in " << help.out;
    }
    HelpOutcome helpSet = Help({"set"});
    EXPECT_EQ(helpSet.status, cli::kExitOk) << helpSet.err;
    EXPECT_NE(helpSet.out.find("Usage: quillor set"), std::string::npos) << helpSet.out;
    EXPECT_NE(helpSet.out.find("--from"), std::string::npos) << helpSet.out;
    // The positional arguments named as the user knows them.
    EXPECT_NE(helpSet.out.find("Usage: quillor set [OPTIONS] [settings...]"), std::string::npos)
        << helpSet.out;
    HelpOutcome helpUnknown = Help({"print"});
    EXPECT_EQ(helpUnknown.status, cli::kExitUsage);
    EXPECT_NE(helpUnknown.err.find("unknown command \"print\": the commands are get, set"),
              std::string::npos)
        << helpUnknown.err;
    // set has no commands of its own, so a second word after it is refused, while "fleet apply" is
    // a topic.
    EXPECT_EQ(Help({"set", "apply"}).status, cli::kExitUsage);

    // An unknown word is answered with the list of commands, and an unknown option with the option
    // itself. After a command the wording widens to "option or argument", since the stray text
    // could be either. In the last row both words are known but fleet has to come first.
    const std::pair<std::vector<const char *>, const char *> unknown[] = {
        {{"print"},
         "unknown command \"print\": the commands are get, set, test-print, ports, fleet, serve "
         "and help"},
        {{"--port", "sim", "gett"}, "unknown command \"gett\": the commands are get, set"},
        {{"--json", "gett"}, "unknown command \"gett\""},
        {{}, "give a command: the commands are get, set, test-print, ports, fleet, serve and help"},
        {{"--bogus"}, "unknown option \"--bogus\""},
        {{"get", "--bogus"}, "unknown option or argument \"--bogus\""},
        {{"--json", "fleet", "get"}, "put fleet first"},
    };
    for (const auto &[args, message] : unknown) {
        ParseOutcome outcome = Parse(args);
        EXPECT_EQ(outcome.status, cli::kExitUsage) << message;
        EXPECT_NE(outcome.err.find(message), std::string::npos) << outcome.err;
        // One newline means one line: the refusal must not bring the usage text along.
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    }

    // The refusal names the command, also in its JSON.
    EXPECT_EQ(Parse({"--json", "fleet", "get"}).invocation.command, "fleet");

    ParseOutcome version = Parse({"--version"});
    EXPECT_EQ(version.status, cli::kExitOk);
    // QUILLOR_VERSION is a string literal joined to its neighbours when compiled, so the whole
    // output is compared exactly.
    EXPECT_EQ(version.out, "quillor " QUILLOR_VERSION "\n");
}

// Each row of the command table is what the parser takes, what the help
// lists and what the dispatch runs: a command cannot be parsed without a
// handler of its own.
TEST(CommandTable, EveryRowIsParsedListedAndDispatched)
{
    const std::string top = Help({}).out;
    for (const cli::CommandRow &row : cli::Commands()) {
        const std::string name = row.name;
        EXPECT_NE(row.run, nullptr) << name;
        EXPECT_FALSE(row.summary().empty()) << name;
        // The two spaces before the name and the one after it match an entry of the command list,
        // not the same word inside a sentence.
        EXPECT_NE(top.find("  " + name + " "), std::string::npos) << name << " in " << top;
        // The addresses are compared, so the lookup has to return the row of this same table and
        // not a copy.
        EXPECT_EQ(cli::FindCommand(name), &row);

        std::vector<const char *> args{row.name};
        // set without a value or a file is a usage error, so it needs one assignment to parse. The
        // other rows must parse from their name alone.
        if (name == "set") {
            args.push_back("111=1");
        }
        ParseOutcome parsed = Parse(args);
        EXPECT_EQ(parsed.status, std::nullopt) << name << ": " << parsed.err;
        EXPECT_EQ(parsed.invocation.command, name);

        HelpOutcome help = Help({name});
        EXPECT_EQ(help.status, cli::kExitOk) << name << ": " << help.err;
        EXPECT_NE(help.out.find("Usage: quillor " + name), std::string::npos) << help.out;
    }
    // Another row for each run, so the dispatch cannot fall through to one.
    std::set<int (*)(const cli::CommandCall &)> handlers;
    for (const cli::CommandRow &row : cli::Commands()) {
        handlers.insert(row.run);
    }
    // The set drops repeated pointers, so equal sizes mean that no two rows share a handler.
    EXPECT_EQ(handlers.size(), cli::Commands().size());
    EXPECT_EQ(cli::FindCommand("print"), nullptr);
}

// quillor help fleet and quillor fleet COMMAND --help are fleet's whole help,
// with the options of fleet itself.
TEST(CommandLine, HelpOfFleetShowsFleetsOwnOptions)
{
    std::ostringstream out;
    std::ostringstream err;
    // The list starts at "fleet", since this function is called without the program's name in
    // front. The count passed below has to match the array's length.
    const char *getHelp[] = {"fleet", "get", "--help"};
    EXPECT_EQ(cli::RunFleetCommand(3, getHelp, out, err), cli::kExitOk) << err.str();
    const std::pair<std::string, std::vector<const char *>> cases[] = {
        {Help({"fleet"}).out, {"Usage: quillor fleet", "--inventory", "--jobs", "apply"}},
        {Help({"fleet", "apply"}).out,
         {"Usage: quillor fleet apply", "--inventory", "--jobs", "--settings", "--check"}},
        {Help({"fleet", "test-print"}).out, {"--inventory", "--jobs", "--font"}},
        {out.str(), {"Usage: quillor fleet get", "--inventory", "--jobs", "--timeout"}},
    };
    for (const auto &[text, parts] : cases) {
        for (const char *part : parts) {
            EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
        }
        // The exit statuses for a run stopped by a signal: 128 plus 1, 2 and 15 for SIGHUP, SIGINT
        // and SIGTERM. They must appear in each of these helps.
        EXPECT_NE(text.find("129/130/143"), std::string::npos) << text;
    }
    EXPECT_EQ(Help({"fleet", "print"}).status, cli::kExitUsage);
}

// What the parser refuses is said in plain words that name the option, and
// the help shows no term of the parser's own.
TEST(CommandLine, ParserMessagesAndHelpAreInPlainWords)
{
    // Each row breaks one rule of the parser: two options that rule each other out, a missing
    // value, a repeated option, a value out of the list, a bad number, too many words. The
    // expected text names the option or the value concerned.
    const std::pair<std::vector<const char *>, const char *> cases[] = {
        {{"set", "111=1", "--from", "a.json"}, "give NUMBER=VALUE or --from FILE, not both"},
        {{"set", "--from"}, "--from needs a value"},
        {{"get", "--port"}, "--port needs a value"},
        {{"test-print", "--font", "a", "--font", "b"}, "--font is given more than once"},
        {{"test-print", "--font", "c"}, "\"c\" is not a font: give a, b or both"},
        {{"--timeout", "0x10", "get"}, "--timeout: \"0x10\" is not a decimal number from 1 to"},
        {{"get", "--deadline", "+5"}, "--deadline: \"+5\" is not a decimal number"},
        {{"help", "set", "a", "b"}, "give one command"},
    };
    // Wording that a command-line parser produces by itself, such as type names and ranges in
    // brackets. The search minds upper and lower case, so "TEXT" is barred but "text" is not.
    const char *jargon[] = {"excludes", "At Most", "required", "TEXT", "not expected",
                            "MS:MS",    ":INT",    "INT in",   "[1 - "};
    for (const auto &[args, message] : cases) {
        ParseOutcome outcome = Parse(args);
        EXPECT_EQ(outcome.status, cli::kExitUsage) << message;
        EXPECT_NE(outcome.err.find(message), std::string::npos) << outcome.err;
        for (const char *term : jargon) {
            EXPECT_EQ(outcome.err.find(term), std::string::npos) << term << " in " << outcome.err;
        }
    }
    // The general help and two fleet helps are listed by hand, because "fleet apply" has no row in
    // the command table. The loop below adds the help of each row, so a new command is checked
    // without a change here.
    std::vector<std::string> helps{Help({}).out, Help({"fleet"}).out, Help({"fleet", "apply"}).out};
    for (const cli::CommandRow &row : cli::Commands()) {
        helps.push_back(Help({row.name}).out);
    }
    for (const std::string &help : helps) {
        for (const char *term : jargon) {
            EXPECT_EQ(help.find(term), std::string::npos) << term << " in " << help;
        }
    }
}

TEST(CommandLine, HelpDescribesTheJsonKeysAndTheirStability)
{
    ParseOutcome help = Parse({"--help"});
    // Each part is searched for as one unbroken string, so wrapping the help inside one of them
    // fails the test even if the words stay the same.
    for (const char *part :
         {"command, port, virtual_printer, ok, result, result_name",
          "errors [{setting, result, result_name, message}]",
          "error {left_in_user_setting_mode, not_written, differences [{setting, written, read}]}",
          "a failure: error {step, message}", "set: verified", "exit_status", "Keys are stable",
          "129/130/143 stopped by SIGHUP/SIGINT/SIGTERM"}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }
}

TEST(CommandLine, AsksForJsonAlsoWhenTheRestCannotBeParsed)
{
    // A command line that cannot be parsed still has to be answered in JSON if JSON was asked for,
    // so the question is settled without the parser. In the last row "--" ends the options, and
    // the --json after it is an ordinary argument. The rows hold the program's name themselves
    // because they do not go through Parse.
    const std::pair<std::vector<const char *>, bool> cases[] = {
        {{"quillor", "--json", "--bogus"}, true},
        {{"quillor", "get", "--json"}, true},
        {{"quillor", "get"}, false},
        {{"quillor", "set", "--", "--json"}, false},
    };
    for (const auto &[args, json] : cases) {
        EXPECT_EQ(cli::AsksForJson(static_cast<int>(args.size()), args.data()), json) << args[1];
    }
}

TEST(CommandLine, UsageErrorsExitTwoWithOneLine)
{
    // Besides unknown words, the rows hold values just outside the range (a timeout of 0), an
    // option that belongs to another command (--preview with get), a command that lacks its input
    // (set alone) and two commands in one run.
    const std::vector<std::vector<const char *>> cases = {
        {},
        {"print"},
        {"get", "--bogus"},
        {"get", "extra"},
        {"--timeout", "0", "get"},
        {"--timeout", "soon", "get"},
        {"test-print", "--font", "c"},
        {"test-print", "--preview"},
        {"get", "--preview", "page.png"},
        {"set"},
        {"set", "111=1", "--from", "a.json"},
        {"get", "set"},
    };
    for (const auto &args : cases) {
        ParseOutcome outcome = Parse(args);
        // The arguments are joined only to show in a failure which row it was. The first row is
        // empty and leaves the text empty.
        std::string joined;
        for (const char *arg : args) {
            joined += std::string(arg) + " ";
        }
        EXPECT_EQ(outcome.status, cli::kExitUsage) << joined;
        // Every refusal starts with the program's name and takes exactly one line, so a script can
        // tell it from other output.
        EXPECT_EQ(outcome.err.rfind("quillor: ", 0), 0u) << joined << ": " << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    }
}

// An empty file name is refused, not taken for the option left out (which
// would write nothing, or print without the picture, and exit 0).
TEST(CommandLine, AnEmptyFileNameIsRefused)
{
    const std::pair<std::vector<const char *>, const char *> cases[] = {
        {{"set", "--from", ""}, "--from: an empty file name"},
        {{"test-print", "--preview", ""}, "--preview: an empty file name"},
    };
    for (const auto &[args, reason] : cases) {
        // An empty argument reaches the parser as a value, so it is not the "needs a value" case;
        // the message has to come from a check of the name itself.
        ParseOutcome outcome = Parse(args);
        EXPECT_EQ(outcome.status, cli::kExitUsage) << args.back();
        EXPECT_NE(outcome.err.find(reason), std::string::npos) << outcome.err;
    }
}

} // namespace
} // namespace quillor::test
