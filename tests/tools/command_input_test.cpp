// What the quillor command takes in before it touches a port: its command
// line, the values to write, and the texts of the library's results.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Quillor.h"
#include "command_line.h"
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
    auto input = cli::ParseAssignments({"9=65535", "111=0", "8=00017"}, error);
    ASSERT_TRUE(input) << error;
    EXPECT_EQ(input->setting.dwValidMask,
              QUILLOR_VALID_SETTING9 | QUILLOR_VALID_SETTING111 | QUILLOR_VALID_SETTING8);
    EXPECT_EQ(input->setting.wSetting9, 65535);
    EXPECT_EQ(input->setting.wSetting111, 0);
    EXPECT_EQ(input->setting.wSetting8, 17);
}

TEST(Assignments, RefuseBadInputWithAReason)
{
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
    std::string text = R"({"command": "get", "port": "sim", "virtual_printer": true, "ok": true,
        "result": 1, "result_name": "QUILLOR_OK",
        "settings": {"111": 5, "112": 0, "8": 65535, "9": 3}, "errors": []})";
    std::string error;
    auto input = cli::ParseSettingsJson(text, "get.json", error);
    ASSERT_TRUE(input) << error;
    EXPECT_EQ(input->setting.dwValidMask, QUILLOR_VALID_ALL);
    EXPECT_EQ(input->setting.wSetting111, 5);
    EXPECT_EQ(input->setting.wSetting112, 0);
    EXPECT_EQ(input->setting.wSetting8, 65535);
    EXPECT_EQ(input->setting.wSetting9, 3);
}

TEST(SettingsJson, RefusesBadFilesWithAReason)
{
    const std::pair<const char *, const char *> cases[] = {
        {"{\"settings\": {\"111\": 5", "not valid JSON"},
        {"", "not valid JSON"},
        {"[]", "\"settings\" object"},
        {"{\"settings\": [1]}", "\"settings\" object"},
        {"{\"settings\": {}}", "no value"},
        {"{\"settings\": {\"10\": 1}}", "only the settings"},
        {"{\"settings\": {\"111\": 65536}}", "from 0 to 65535"},
        {"{\"settings\": {\"111\": -3}}", "from 0 to 65535"},
        {"{\"settings\": {\"111\": 1.5}}", "from 0 to 65535"},
        {"{\"settings\": {\"111\": \"5\"}}", "from 0 to 65535"},
        {"{\"settings\": {\"111\": null}}", "no value"},
        {"{\"settings\": {\"111\": null, \"8\": null}}", "each is null"},
        {"{\"settings\": {\"111\": 1e400}}", "not valid JSON"},
        {"{\"settings\": {\"1\\n1\": 5}}", "setting \"1\\n1\": only the settings"},
    };
    for (const auto &[text, reason] : cases) {
        std::string error;
        EXPECT_FALSE(cli::ParseSettingsJson(text, "in.json", error)) << text;
        EXPECT_NE(error.find(reason), std::string::npos) << text << ": " << error;
        EXPECT_EQ(error.rfind("in.json: ", 0), 0u) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
    }
}

TEST(SettingsJson, LeavesOutTheSettingsThatGetCouldNotRead)
{
    std::string text = R"({"command": "get", "ok": false,
        "settings": {"111": null, "112": 7, "8": null, "9": 3}, "errors": []})";
    std::string error;
    auto input = cli::ParseSettingsJson(text, "get.json", error);
    ASSERT_TRUE(input) << error;
    EXPECT_EQ(input->setting.dwValidMask, QUILLOR_VALID_SETTING112 | QUILLOR_VALID_SETTING9);
    EXPECT_EQ(input->setting.wSetting112, 7);
    EXPECT_EQ(input->setting.wSetting9, 3);
}

TEST(SettingsFile, RefusesWhatIsNoFileThatGetWrote)
{
    const std::string missing = ::testing::TempDir() + "/no-such-settings.json";
    const std::pair<std::string, const char *> cases[] = {
        {"/dev/zero", "larger than 1 MiB"}, // would never end
        {::testing::TempDir(), "cannot be read"},
        {missing, "cannot be read"},
    };
    for (const auto &[path, reason] : cases) {
        std::string error;
        EXPECT_FALSE(cli::LoadSettingsFile(path, error)) << path;
        EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(reason), std::string::npos) << path << ": " << error;
    }
}

// ---------------------------------------------------------------------------
// Result names and sentences.

TEST(ResultText, EveryResultOfTheHeaderHasItsNameAndASentence)
{
    // The header as the library ships it, read as text: a result that it
    // gains or loses without a row in the tools' list fails here.
    std::ifstream in(QUILLOR_PUBLIC_HEADER);
    ASSERT_TRUE(in) << QUILLOR_PUBLIC_HEADER;
    const std::regex define(R"(^#define (QUILLOR_OK|QUILLOR_ERR_[A-Z0-9_]+) +\(?(-?[0-9]+)\)?)");
    std::vector<std::pair<std::int32_t, std::string>> header;
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (std::regex_search(line, match, define)) {
            header.emplace_back(std::stoi(match[2]), match[1]);
        }
    }
    ASSERT_GE(header.size(), 2u) << "no result defines found in " << QUILLOR_PUBLIC_HEADER;
    const std::vector<std::int32_t> all = tools::AllResults();
    ASSERT_EQ(all.size(), header.size()) << "the tools' list of results and Quillor.h differ";
    std::set<std::string> texts;
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i], header[i].first) << header[i].second;
        EXPECT_STREQ(tools::quillor_result_name(header[i].first), header[i].second.c_str());
        std::string text = tools::quillor_result_text(header[i].first);
        EXPECT_GT(text.size(), 15u) << header[i].second;
        EXPECT_TRUE(texts.insert(text).second) << "the same sentence twice: " << text;
    }
    EXPECT_STREQ(tools::quillor_result_name(-12345), "unknown result");
    EXPECT_EQ(tools::DescribeResult(QUILLOR_ERR_TIMEOUT),
              "the printer did not answer in time (QUILLOR_ERR_TIMEOUT, -64)");
    EXPECT_EQ(tools::PortStatusName(QUILLOR_PORT_BUSY), "BUSY");
    EXPECT_EQ(tools::PortStatusName(0x80000010u), "0x80000010");
}

// ---------------------------------------------------------------------------
// Command line.

struct ParseOutcome {
    int status;
    Invocation invocation;
    std::string out;
    std::string err;
};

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
    ASSERT_EQ(get.status, -1) << get.err;
    EXPECT_EQ(get.invocation.command, "get");
    EXPECT_EQ(get.invocation.port, "tcp://h");
    EXPECT_TRUE(get.invocation.json);
    EXPECT_EQ(get.invocation.timeoutMs, 2000);

    // Options of the whole command also stand behind the subcommand.
    ParseOutcome set =
        Parse({"set", "111=3", "8=1", "--port", "sim", "--trace", "--timeout", "50"});
    ASSERT_EQ(set.status, -1) << set.err;
    EXPECT_EQ(set.invocation.assignments, (std::vector<std::string>{"111=3", "8=1"}));
    EXPECT_TRUE(set.invocation.trace);
    EXPECT_EQ(set.invocation.timeoutMs, 50);

    ParseOutcome from = Parse({"set", "--from", "a.json"});
    ASSERT_EQ(from.status, -1) << from.err;
    EXPECT_EQ(from.invocation.fromFile, "a.json");

    ParseOutcome print = Parse({"test-print", "--font", "B"});
    ASSERT_EQ(print.status, -1) << print.err;
    EXPECT_EQ(print.invocation.font, "b");
    EXPECT_EQ(Parse({"test-print"}).invocation.font, "both");
    EXPECT_EQ(Parse({"test-print"}).invocation.preview, "");
    EXPECT_EQ(Parse({"test-print", "--preview", "page.png"}).invocation.preview, "page.png");
}

TEST(CommandLine, HelpForEachCommandExitsZero)
{
    for (auto args : std::vector<std::vector<const char *>>{
             {"--help"}, {"get", "--help"}, {"set", "--help"}, {"test-print", "--help"}}) {
        ParseOutcome outcome = Parse(args);
        EXPECT_EQ(outcome.status, cli::kExitOk) << args[0];
        EXPECT_NE(outcome.out.find("--port"), std::string::npos) << outcome.out;
        EXPECT_TRUE(outcome.err.empty());
    }
    EXPECT_NE(Parse({"set", "--help"}).out.find("--from"), std::string::npos);
    EXPECT_NE(Parse({"test-print", "--help"}).out.find("--font"), std::string::npos);
    EXPECT_NE(Parse({"test-print", "--help"}).out.find("--preview"), std::string::npos);
}

TEST(CommandLine, UsageErrorsExitTwoWithOneLine)
{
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
        std::string joined;
        for (const char *arg : args) {
            joined += std::string(arg) + " ";
        }
        EXPECT_EQ(outcome.status, cli::kExitUsage) << joined;
        EXPECT_EQ(outcome.err.rfind("quillor: ", 0), 0u) << joined << ": " << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    }
}

} // namespace
} // namespace quillor::test
