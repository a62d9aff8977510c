// What quillor set takes from its user: NUMBER=VALUE arguments on its
// command line and the JSON file of set --from, checked as the command checks
// them before it opens the port. Nothing throws, and the command ends with
// 0 or 2: input that is refused is reported as the command reports it, on one
// line of stderr (and as JSON with --json), with exit status 2; input that is
// taken is written, with its read-back, to an in-process virtual printer,
// which then holds exactly those values, with the report's exit status 0. And the file that get
// --json writes, after reads of which any may fail, restores the values that were read and leaves
// the others as they are.
//
// The whole command line too: every command's arguments are parsed as main
// parses them (0, 2 with a one-line reason, or a run); a get that parses
// reads the virtual printer's values; fleet runs over an inventory of
// virtual printers of the harness's own. And set on a faulty printer: the
// report's verified, not_written, left_in_user_setting_mode and differences
// agree with what the printer holds.
//
// Input: byte 0 chooses the form of the rest (its value modulo 4).
//   0: byte 1 the command (modulo 9: the arguments alone, set, get,
//      test-print, help, fleet, fleet get, fleet apply, fleet test-print),
//      then its arguments, separated by NUL bytes (a path of the input is
//      never opened: set --from and test-print --preview are only parsed,
//      and fleet's --inventory and --settings are the harness's own)
//   1: the text of a --from file
//   2: a get --json run: byte 1, faults of the virtual printer that get reads
//      (bit 0 drop-after byte 2 % 24, bit 1 garbled, 2 other-setting,
//      3 no-reply, 4 no-ack); bytes 3 to 10, the values of 111, 112, 8 and 9
//      in it, low byte first. (No busy fault: its retries wait.)
//   3: a set on a faulty printer: byte 1, faults (bit 0 partial writes of
//      byte 2 % 8 + 1 bytes, 1 no-ack, 2 drop-after byte 3 % 24, 3 garbled,
//      4 other-setting, 5 no-reply, 6 --no-verify); byte 4, the settings
//      given (bits 0-3: 111, 112, 8, 9); bytes 5 to 12, their values.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Quillor.h"
#include "command_line.h"
#include "shared_options.h"
#include "fleet_command.h"
#include "font_settings.h"
#include "fuzz_check.h"
#include "operations.h"
#include "port_locator.h"
#include "report.h"
#include "session.h"
#include "settings_input.h"
#include "sim_port.h"

namespace {

using quillor::cli::FontSettingInfo;
using quillor::cli::kFontSettings;
using quillor::fuzz::Require;

// The step that main names for a refusal of its input.
const char kCheckingInput[] = "checking the command line";

// A refusal of the command's input as the command reports it: exit status 2,
// one line on stderr, and with --json one JSON object that says so.
void RequireRefusal(const std::string &what, bool json)
{
    Require(!what.empty(), "refused input comes with a reason");
    std::ostringstream out;
    std::ostringstream err;
    quillor::cli::Report report(out, err, json);
    report.BeginUnopened("set", "");
    report.Refused(kCheckingInput, what, quillor::cli::kExitUsage);
    Require(report.End() == quillor::cli::kExitUsage, "refused input ends with exit status 2");
    const std::string line = err.str();
    Require(!line.empty() && line.find('\n') == line.size() - 1 &&
                line.find('\r') == std::string::npos,
            "the reason is one line");
    if (json) {
        Require(nlohmann::json::accept(out.str()), "the refusal is JSON");
    }
}

// The in-process virtual printer of --port sim, without a state file, as a
// session of the command; table: the settings it starts with.
std::unique_ptr<quillor::cli::Session> SimSession(const quillor::sim::Faults &faults,
                                                  const quillor::sim::SettingsTable &table)
{
    std::string error;
    auto session = quillor::cli::Session::Attach(
        std::make_unique<quillor::cli::SimPort>(faults, table, "", nullptr), error);
    Require(session != nullptr, "a session of the virtual printer opens");
    return session;
}

const quillor::sim::SettingsTable &PrinterTable(quillor::cli::Session &session)
{
    return session.VirtualPrinter()->Printer().Settings();
}

// quillor set with input taken: written to a fresh virtual printer, the set
// (with its read-back when verify) succeeds and reports exit status 0, and
// the printer holds exactly the given values, every other setting as it was.
void RequireWritten(const quillor::cli::SettingsInput &input, bool json, bool verify)
{
    const quillor::sim::SettingsTable before = quillor::sim::DefaultSettings();
    std::unique_ptr<quillor::cli::Session> session = SimSession({}, before);
    const quillor::cli::StepOutcome outcome =
        quillor::cli::RunSet(*session, input.setting, verify, {});
    std::ostringstream out;
    std::ostringstream err;
    quillor::cli::Report report(out, err, json);
    report.Begin("set", *session);
    report.Set(input, outcome);
    Require(!outcome.Failed() && report.End() == quillor::cli::kExitOk,
            "input that is taken is written, with exit status 0");
    if (json) {
        Require(nlohmann::json::accept(out.str()), "set --json writes JSON");
    }
    quillor::sim::SettingsTable expected = before;
    for (const FontSettingInfo &info : kFontSettings) {
        if ((input.setting.dwValidMask & info.mask) != 0) {
            expected[static_cast<std::uint8_t>(info.number)] = input.setting.*info.field;
        }
    }
    Require(PrinterTable(*session) == expected, "the printer holds the values given");
}

// The command that form 0 puts before its arguments.
const std::vector<std::vector<std::string>> kCommands = {{},
                                                         {"set"},
                                                         {"get"},
                                                         {"test-print"},
                                                         {"help"},
                                                         {"fleet"},
                                                         {"fleet", "get"},
                                                         {"fleet", "apply"},
                                                         {"fleet", "test-print"}};

// A folder of this process's own with a fleet's inventory of virtual printers
// that keep no state (one of them refuses user setting mode) and a settings
// file, made once.
const std::string &FleetFolder()
{
    static const std::string &folder = *new std::string([] {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                              "/fuzz_settings_input.XXXXXX";
        Require(mkdtemp(pattern.data()) != nullptr, "a folder for the inventory is made");
        std::ofstream(pattern + "/inventory.txt")
            << "till-1 sim?state=\ntill-2 sim?state=+no-ack 111=2\ntill-3 sim?state= 8=1 9=0\n";
        std::ofstream(pattern + "/desired.json") << R"({"settings": {"111": 1, "112": 3}})";
        std::atexit([] {
            std::remove((FleetFolder() + "/inventory.txt").c_str());
            std::remove((FleetFolder() + "/desired.json").c_str());
            rmdir(FleetFolder().c_str());
        });
        return pattern;
    }());
    return folder;
}

// quillor fleet with the input's options, over the harness's inventory and
// settings file (every --inventory and --settings of the input is dropped):
// it ends 0, 1 or 2; a refusal is one line; with --json every line is JSON.
void Fleet(const std::vector<std::string> &arguments)
{
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &each = arguments[i];
        if (each.find("inventory") != std::string::npos ||
            each.find("settings") != std::string::npos) {
            if (each.find('=') == std::string::npos) {
                ++i; // and its value
            }
            continue;
        }
        kept.push_back(each);
    }
    kept.insert(kept.end(), {"--inventory", FleetFolder() + "/inventory.txt"});
    if (std::find(kept.begin(), kept.end(), "apply") != kept.end()) {
        kept.insert(kept.end(), {"--settings", FleetFolder() + "/desired.json"});
    }
    std::vector<const char *> argv;
    for (const std::string &each : kept) {
        argv.push_back(each.c_str());
    }
    std::ostringstream out;
    std::ostringstream err;
    const int status =
        quillor::cli::RunFleetCommand(static_cast<int>(argv.size()), argv.data(), out, err);
    Require(status == 0 || status == 1 || status == 2, "fleet ends 0, 1 or 2");
    if (status == 2) {
        const std::string line = err.str();
        Require(!line.empty() && line.find('\n') == line.size() - 1, "a refusal is one line");
    }
    const bool json = std::find(kept.begin(), kept.end(), "--json") != kept.end();
    // The help is text, also beside --json ("-h" may lead a cluster of flags).
    const bool help = std::any_of(kept.begin(), kept.end(), [](const std::string &each) {
        return each == "--help" || (each.size() >= 2 && each[0] == '-' && each[1] == 'h');
    });
    if (json && !help && status != 2) {
        std::istringstream lines(out.str());
        for (std::string line; std::getline(lines, line);) {
            Require(nlohmann::json::accept(line), "fleet --json writes a JSON object a line");
        }
    }
}

void CommandLine(const std::uint8_t *data, std::size_t size)
{
    if (size == 0) {
        return;
    }
    const std::vector<std::string> &command = kCommands[data[0] % kCommands.size()];
    ++data;
    --size;
    std::vector<std::string> arguments = {"quillor"};
    arguments.insert(arguments.end(), command.begin(), command.end());
    std::string argument;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.push_back(argument);
            argument.clear();
        } else {
            argument += static_cast<char>(data[i]);
        }
    }
    arguments.push_back(argument);
    std::vector<const char *> argv;
    for (const std::string &each : arguments) {
        argv.push_back(each.c_str());
    }
    const int argc = static_cast<int>(argv.size());
    if (arguments.size() > 1 && arguments[1] == "fleet") {
        Fleet(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
        return;
    }

    // The steps of main, each refusal reported as main reports it.
    quillor::cli::Invocation invocation;
    std::ostringstream out;
    std::ostringstream parseErrors;
    const std::optional<int> parsed =
        quillor::cli::ParseCommandLine(argc, argv.data(), invocation, out, parseErrors);
    if (parsed == quillor::cli::kExitOk) {
        return; // --help or --version
    }
    Require(!parsed || parsed == quillor::cli::kExitUsage,
            "the command line ends with 0 or 2, or runs");
    if (parsed == quillor::cli::kExitUsage) {
        RequireRefusal(parseErrors.str(), quillor::cli::AsksForJson(argc, argv.data()));
        return;
    }
    std::string error;
    if (!quillor::cli::ParsePortLocator(invocation.port, error)) {
        RequireRefusal(error, invocation.json);
        return;
    }
    if (invocation.command == "get") {
        const quillor::sim::SettingsTable table = quillor::sim::DefaultSettings();
        std::unique_ptr<quillor::cli::Session> session = SimSession({}, table);
        for (const quillor::cli::SettingRead &each : quillor::cli::RunGet(*session, {})) {
            Require(each.result == QUILLOR_OK &&
                        each.value == table.at(static_cast<std::uint8_t>(each.number)),
                    "get reads the printer's values");
        }
        return;
    }
    if (invocation.command == "test-print") {
        Require(invocation.font == "a" || invocation.font == "b" || invocation.font == "both",
                "test-print runs with a font it knows");
        return;
    }
    if (invocation.command != "set" || !invocation.fromFile.empty()) {
        return; // another command taken from the arguments, or a file of any path
    }
    std::optional<quillor::cli::SettingsInput> input =
        quillor::cli::ParseAssignments(invocation.assignments, error);
    if (!input) {
        RequireRefusal(error, invocation.json);
        return;
    }
    RequireWritten(*input, invocation.json, !invocation.noVerify);
}

void SettingsFile(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::string error;
    std::optional<quillor::cli::SettingsInput> input =
        quillor::cli::ParseSettingsJson(text, "saved.json", error);
    if (!input) {
        RequireRefusal(error, true);
        return;
    }
    RequireWritten(*input, false, true);
}

void SavedAndRestored(const std::uint8_t *data, std::size_t size)
{
    auto byte = [&](std::size_t i) { return i < size ? data[i] : std::uint8_t{0}; };
    quillor::sim::Faults faults;
    if ((byte(0) & 0x01) != 0) {
        faults.dropAfter = byte(1) % 24u;
    }
    faults.garbledReply = (byte(0) & 0x02) != 0;
    faults.otherSetting = (byte(0) & 0x04) != 0;
    faults.noReply = (byte(0) & 0x08) != 0;
    faults.noAcknowledgement = (byte(0) & 0x10) != 0;
    quillor::sim::SettingsTable table = quillor::sim::DefaultSettings();
    for (std::size_t i = 0; i < kFontSettings.size(); ++i) {
        table[static_cast<std::uint8_t>(kFontSettings[i].number)] =
            static_cast<std::uint16_t>(byte(2 + 2 * i) | byte(3 + 2 * i) << 8);
    }

    std::ostringstream saved;
    std::ostringstream err;
    FontSetting read{};
    std::vector<unsigned> notRead;
    {
        std::unique_ptr<quillor::cli::Session> session = SimSession(faults, table);
        const std::vector<quillor::cli::SettingRead> reads = quillor::cli::RunGet(*session, {});
        for (const quillor::cli::SettingRead &each : reads) {
            if (each.result != QUILLOR_OK) {
                notRead.push_back(each.number);
                continue;
            }
            const FontSettingInfo *info = quillor::cli::FindFontSetting(each.number);
            Require(info != nullptr &&
                        each.value == table.at(static_cast<std::uint8_t>(each.number)),
                    "get reads the printer's values");
            read.dwValidMask |= info->mask;
            read.*info->field = each.value;
        }
        quillor::cli::Report report(saved, err, true);
        report.Begin("get", *session);
        report.Get(reads);
        report.End();
    }

    std::string error;
    std::optional<quillor::cli::SettingsInput> input =
        quillor::cli::ParseSettingsJson(saved.str(), "saved.json", error);
    if (read.dwValidMask == 0) {
        Require(!input, "a file of no value read writes nothing");
        RequireRefusal(error, false);
        return;
    }
    Require(input.has_value(), "the file that get --json wrote is taken");
    Require(input->setting.dwValidMask == read.dwValidMask, "the file restores what was read");
    std::vector<unsigned> skipped = input->skipped;
    std::sort(skipped.begin(), skipped.end());
    std::sort(notRead.begin(), notRead.end());
    Require(skipped == notRead, "the file skips what was not read");
    for (const FontSettingInfo &info : kFontSettings) {
        if ((read.dwValidMask & info.mask) != 0) {
            Require(input->setting.*info.field == read.*info.field,
                    "the file restores the values read");
        }
    }
    RequireWritten(*input, false, true);
}

// set on a faulty printer: what the report says of the write agrees with
// what the printer holds.
void FaultySet(const std::uint8_t *data, std::size_t size)
{
    auto byte = [&](std::size_t i) { return i < size ? data[i] : std::uint8_t{0}; };
    quillor::sim::Faults faults;
    if ((byte(0) & 0x01) != 0) {
        faults.partialWrite = byte(1) % 8u + 1u;
    }
    faults.noAcknowledgement = (byte(0) & 0x02) != 0;
    if ((byte(0) & 0x04) != 0) {
        faults.dropAfter = byte(2) % 24u;
    }
    faults.garbledReply = (byte(0) & 0x08) != 0;
    faults.otherSetting = (byte(0) & 0x10) != 0;
    faults.noReply = (byte(0) & 0x20) != 0;
    const bool verify = (byte(0) & 0x40) == 0;
    quillor::cli::SettingsInput input;
    for (std::size_t i = 0; i < kFontSettings.size(); ++i) {
        if ((byte(3) & (1u << i)) != 0) {
            const FontSettingInfo &info = kFontSettings[i];
            input.setting.dwValidMask |= info.mask;
            input.setting.*info.field =
                static_cast<std::uint16_t>(byte(4 + 2 * i) | byte(5 + 2 * i) << 8);
            input.order.push_back(info.number);
        }
    }
    if (input.order.empty()) {
        return;
    }
    const quillor::sim::SettingsTable before = quillor::sim::DefaultSettings();
    std::unique_ptr<quillor::cli::Session> session = SimSession(faults, before);
    const quillor::cli::StepOutcome outcome =
        quillor::cli::RunSet(*session, input.setting, verify, {});
    std::ostringstream out;
    std::ostringstream err;
    quillor::cli::Report report(out, err, true);
    report.Begin("set", *session);
    report.Set(input, outcome);
    const int status = report.End();
    const nlohmann::json json = nlohmann::json::parse(out.str(), nullptr, false);
    Require(!json.is_discarded(), "set --json writes JSON");
    Require((status == quillor::cli::kExitOk) == (json["ok"] == true) &&
                (status == quillor::cli::kExitOk || status == quillor::cli::kExitFailed),
            "set ends 0 when ok, else 1");

    const quillor::sim::SettingsTable &held = PrinterTable(*session);
    auto value = [&](unsigned number) { return held.at(static_cast<std::uint8_t>(number)); };
    auto given = [&](unsigned number) {
        return input.setting.*quillor::cli::FindFontSetting(number)->field;
    };
    if (json["verified"] == true) {
        for (unsigned number : input.order) {
            Require(value(number) == given(number), "a verified set is what the printer holds");
        }
    }
    if (status == quillor::cli::kExitOk) {
        return;
    }
    const nlohmann::json &error = json["error"];
    Require(error.is_object(), "a failed set says why");
    if (error.value("not_written", false)) {
        Require(held == before, "not_written: the printer holds what it held");
    }
    const bool inMode = session->VirtualPrinter()->Printer().InUserSettingMode();
    Require(!inMode || error.value("left_in_user_setting_mode", false),
            "a printer left in user setting mode is told so");
    if (error.contains("differences")) {
        for (const nlohmann::json &difference : error["differences"]) {
            Require(difference["setting"].is_number_unsigned(), "a difference names its setting");
            const unsigned number = difference["setting"].get<unsigned>();
            Require(quillor::cli::FindFontSetting(number) != nullptr &&
                        (input.setting.dwValidMask & quillor::cli::FindFontSetting(number)->mask) !=
                            0,
                    "a difference is of a setting given");
            Require(difference["written"] == given(number), "a difference names what was written");
            if (difference.contains("read") && difference["read"].is_number()) {
                Require(difference["read"] == value(number) &&
                            difference["read"] != difference["written"],
                        "a difference reads what the printer holds");
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    switch (data[0] % 4) {
    case 0:
        CommandLine(data + 1, size - 1);
        break;
    case 1:
        SettingsFile(data + 1, size - 1);
        break;
    case 2:
        SavedAndRestored(data + 1, size - 1);
        break;
    default:
        FaultySet(data + 1, size - 1);
        break;
    }
    return 0;
}
