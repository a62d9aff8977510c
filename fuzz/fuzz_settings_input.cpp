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
// Input: byte 0 chooses the form of the rest (its value modulo 3).
//   0: the arguments after quillor set, separated by NUL bytes
//   1: the text of a --from file
//   2: a get --json run: byte 1, faults of the virtual printer that get reads
//      (bit 0 drop-after byte 2 % 24, bit 1 garbled, 2 other-setting,
//      3 no-reply, 4 no-ack); bytes 3 to 10, the values of 111, 112, 8 and 9
//      in it, low byte first. (No busy fault: its retries wait.)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Quillor.h"
#include "command_line.h"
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

void CommandLine(const std::uint8_t *data, std::size_t size)
{
    std::vector<std::string> arguments = {"quillor", "set"};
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

    // The steps of main, each refusal reported as main reports it.
    quillor::cli::Invocation invocation;
    std::ostringstream out;
    std::ostringstream parseErrors;
    const int parsed =
        quillor::cli::ParseCommandLine(argc, argv.data(), invocation, out, parseErrors);
    if (parsed == quillor::cli::kExitOk) {
        return; // --help or --version
    }
    Require(parsed < 0 || parsed == quillor::cli::kExitUsage,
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    switch (data[0] % 3) {
    case 0:
        CommandLine(data + 1, size - 1);
        break;
    case 1:
        SettingsFile(data + 1, size - 1);
        break;
    default:
        SavedAndRestored(data + 1, size - 1);
        break;
    }
    return 0;
}
