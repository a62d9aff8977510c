// The one list of quillor's JSON keys against what the report writes, what
// --help says and what the man page and the README document: a key written
// but not listed, or listed but never written or documented, fails.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "command_line.h"
#include "json_keys.h"
#include "json_release.h"
#include "operations.h"
#include "port_locator.h"
#include "report.h"
#include "session.h"
#include "serial_options.h"
#include "serial_port.h"
#include "settings_input.h"

namespace quillor::test {
namespace {

std::set<std::string> ListedPaths()
{
    std::set<std::string> paths;
    for (std::size_t i = 0; i < cli::kJsonKeyCount; ++i) {
        paths.insert(cli::kJsonKeys[i].path);
    }
    return paths;
}

// An object whose keys are setting numbers holds values, not keys.
bool KeyedBySettings(const nlohmann::json &object)
{
    for (const auto &item : object.items()) {
        if (item.key().empty() || item.key().find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
    }
    return !object.empty();
}

// Every key path of value into paths: "error.step", "errors[].setting".
void CollectPaths(const nlohmann::json &value, const std::string &at, std::set<std::string> &paths)
{
    if (value.is_object() && !KeyedBySettings(value)) {
        for (const auto &item : value.items()) {
            const std::string path = at.empty() ? item.key() : at + "." + item.key();
            paths.insert(path);
            CollectPaths(item.value(), path, paths);
        }
    } else if (value.is_array()) {
        for (const nlohmann::json &element : value) {
            if (element.is_object()) {
                CollectPaths(element, at + "[]", paths);
            }
        }
    }
}

// Runs the report over the virtual printer of a state file of the test's own.
class JsonKeysTest : public ::testing::Test {
protected:
    // The keys of the object that report wrote (written into out).
    void Collect(cli::Report &report)
    {
        report.End();
        nlohmann::json object = nlohmann::json::parse(out.str(), nullptr, false);
        ASSERT_TRUE(object.is_object()) << out.str();
        CollectPaths(object, "", written);
        out.str("");
        err.str("");
    }

    std::unique_ptr<cli::Session> Open()
    {
        std::string error;
        auto locator = cli::ParsePortLocator("sim?state=" + dir.File("state.json"), error);
        EXPECT_TRUE(locator) << error;
        auto session = cli::Session::Open(*locator, cli::SessionOptions{}, error);
        EXPECT_NE(session, nullptr) << error;
        return session;
    }

    TempDir dir;
    std::ostringstream out;
    std::ostringstream err;
    std::set<std::string> written;
};

TEST_F(JsonKeysTest, WhatTheReportWritesIsTheList)
{
    const cli::ProgressSink quiet = [](int) {};
    std::string error;
    {
        // get, one read failed.
        auto session = Open();
        cli::Report report(out, err, true);
        report.Begin("get", *session);
        std::vector<cli::SettingRead> reads = cli::RunGet(*session, quiet);
        reads[1].result = QUILLOR_ERR_TIMEOUT;
        report.Get(reads);
        Collect(report);
    }
    {
        // set --from with a setting skipped, verified.
        auto session = Open();
        cli::Report report(out, err, true);
        report.Begin("set", *session);
        cli::SettingsInput input = *cli::ParseAssignments({"111=1"}, error);
        input.skipped = {112};
        report.Set(input, cli::RunSet(*session, input.setting, true, quiet));
        Collect(report);
    }
    {
        // set whose read-back differs.
        auto session = Open();
        cli::Report report(out, err, true);
        report.Begin("set", *session);
        cli::SettingsInput input = *cli::ParseAssignments({"111=1"}, error);
        cli::StepOutcome outcome;
        cli::ReadBackOutcome readBack;
        readBack.step = "verifying";
        readBack.message = "111 differs";
        readBack.differences.push_back({111, 1, QUILLOR_OK, 2});
        outcome.readBack = readBack;
        report.Set(input, outcome);
        Collect(report);
    }
    {
        // test-print on the virtual printer, with its picture, then a stop.
        auto session = Open();
        cli::Report report(out, err, true);
        report.Begin("test-print", *session);
        TestPrintOptions print{1, 1};
        report.TestPrint(print, cli::RunTestPrint(*session, print, quiet));
        report.Preview(dir.File("page.png"));
        report.Stopped(SIGTERM, "");
        Collect(report);
    }
    {
        // A usage error, before any port.
        cli::Report report(out, err, true);
        report.BeginUnopened("", "");
        report.Refused("checking the command line", "unknown option", cli::kExitUsage);
        Collect(report);
    }
    const std::set<std::string> listed = ListedPaths();
    for (const std::string &path : written) {
        EXPECT_TRUE(listed.count(path) == 1) << path << " is written but not in kJsonKeys";
    }
    for (const std::string &path : listed) {
        EXPECT_TRUE(written.count(path) == 1) << path << " is listed but never written";
    }
}

// The name of a key: the last part of its path.
std::string KeyName(const std::string &path)
{
    std::size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(dot + 1);
}

std::string ManPageSection(const std::string &title)
{
    const std::string page = ReadFile(QUILLOR_SOURCE_DIR "/docs/man/quillor.1.scd");
    const std::size_t start = page.find("\n# " + title + "\n");
    EXPECT_NE(start, std::string::npos) << title;
    const std::size_t end = page.find("\n# ", start + 1);
    return page.substr(start, end - start);
}

TEST(JsonKeys, TheHelpTheManPageAndTheReadmeDocumentEveryKey)
{
    std::ostringstream help;
    std::ostringstream err;
    ASSERT_EQ(cli::PrintHelp({}, help, err), cli::kExitOk);
    EXPECT_NE(help.str().find(cli::JsonKeysHelp()), std::string::npos) << help.str();

    const std::string output = ManPageSection("OUTPUT");
    const std::set<std::string> listed = ListedPaths();
    std::set<std::string> names;
    for (const std::string &path : listed) {
        names.insert(KeyName(path));
        EXPECT_NE(output.find("*" + KeyName(path) + "*"), std::string::npos)
            << path << ": the man page's OUTPUT names no *" << KeyName(path) << "*";
    }
    // What the man page shows as a key is one: every bold lower-case word of
    // OUTPUT but the command names and JSON's own words.
    const std::set<std::string> notKeys = {"get", "set", "null", "true", "false", "quillor"};
    const std::regex bold(R"(\*([a-z][a-z_]*)\*)");
    for (std::sregex_iterator it(output.begin(), output.end(), bold), end; it != end; ++it) {
        const std::string word = (*it)[1];
        EXPECT_TRUE(names.count(word) == 1 || notKeys.count(word) == 1)
            << "*" << word << "* in the man page's OUTPUT is not in kJsonKeys";
    }

    // The README's table has a row for every key of the top.
    const std::string readme = ReadFile(QUILLOR_SOURCE_DIR "/README.md");
    for (const std::string &path : listed) {
        if (path.find_first_of(".[") == std::string::npos) {
            EXPECT_TRUE(std::regex_search(readme, std::regex("\n\\| (`[a-z_]+`, )*`" + path + "`")))
                << path << " has no row in the README's table of JSON keys";
        }
    }
}

// The speeds of a serial port are one list: what the completion offers and
// the man page names are the parser's, with its default.
TEST(Documents, TheSerialSpeedsAreTheParsersList)
{
    std::string speeds;
    for (unsigned speed : cli::kSerialSpeeds) {
        speeds += (speeds.empty() ? "" : " ") + std::to_string(speed);
    }
    const std::string completion = ReadFile(QUILLOR_SOURCE_DIR "/completion/quillor.bash");
    EXPECT_NE(completion.find("baud=*) values=\"" + speeds + "\""), std::string::npos)
        << "completion/quillor.bash does not offer " << speeds;

    const std::string page = ReadFile(QUILLOR_SOURCE_DIR "/docs/man/quillor.1.scd");
    const std::size_t start = page.find("*baud=*_N_");
    ASSERT_NE(start, std::string::npos);
    const std::string entry = page.substr(start, page.find("\n\n", start) - start);
    std::smatch match;
    std::string named;
    for (auto it = entry.cbegin(); std::regex_search(it, entry.cend(), match, std::regex("[0-9]+"));
         it = match.suffix().first) {
        named += (named.empty() ? "" : " ") + match.str();
    }
    EXPECT_EQ(named, speeds) << entry;
    const std::string byDefault = std::to_string(cli::SerialSettings{}.baud) + " (the default)";
    EXPECT_NE(entry.find(byDefault), std::string::npos) << entry;
}

// An allocator that fails while told to, as memory that runs out does.
bool g_allocationsFail = false;

template <typename T> struct FailingAllocator : std::allocator<T> {
    template <typename U> struct rebind {
        using other = FailingAllocator<U>;
    };
    FailingAllocator() = default;
    template <typename U> FailingAllocator(const FailingAllocator<U> &) {}
    T *allocate(std::size_t n)
    {
        if (g_allocationsFail) {
            throw std::bad_alloc();
        }
        return std::allocator<T>::allocate(n);
    }
};

using FailingJson = nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t,
                                         std::uint64_t, double, FailingAllocator>;

// A null value that becomes a container (value["key"], push_back) is left a
// container without storage when that storage cannot be had: emptying it
// (as a report's destructor does) must neither touch the missing storage
// nor leave the destructor anything to touch.
TEST(JsonRelease, EmptiesAValueWhoseContainerCouldNotBeMade)
{
    const struct {
        const char *name;
        void (*grow)(FailingJson &);
    } cases[] = {
        {"an object", [](FailingJson &value) { value["key"] = 1; }},
        {"an array", [](FailingJson &value) { value.push_back(1); }},
        {"an object in an object", [](FailingJson &value) { value["outer"]["inner"] = 1; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto value = std::make_unique<FailingJson>();
        if (std::string(c.name) == "an object in an object") {
            (*value)["outer"] = nullptr;
            (*value)["sibling"] = {1, 2};
        }
        bool threw = false;
        g_allocationsFail = true;
        try {
            c.grow(*value);
        } catch (const std::bad_alloc &) {
            threw = true;
        }
        g_allocationsFail = false;
        ASSERT_TRUE(threw);
        tools::EmptyWithoutAllocating(*value);
        value.reset();
    }
}

} // namespace
} // namespace quillor::test
