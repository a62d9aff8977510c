#include "fleet_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "deadline_port.h"
#include "font_settings.h"
#include "operations.h"
#include "result_text.h"
#include "session.h"

namespace quillor::cli {
namespace {

// "the printer did not answer in time (QUILLOR_ERR_TIMEOUT, -64); the port
// said: ...".
std::string FailureText(std::int32_t result, const std::string &portError)
{
    std::string text = tools::DescribeResult(result);
    return portError.empty() ? text : text + "; the port said: " + portError;
}

PrinterOutcome Failure(std::string step, std::string message)
{
    PrinterOutcome outcome;
    outcome.status = PrinterStatus::Failed;
    outcome.step = std::move(step);
    outcome.message = std::move(message);
    return outcome;
}

// Reads the four settings into values; on failure fills outcome's step and
// the message of the first failed read, and returns false.
bool ReadSettings(Session &session, const std::string &step, SettingValues &values,
                  PrinterOutcome &outcome)
{
    std::vector<SettingRead> reads = RunGet(session, nullptr);
    for (std::size_t i = 0; i < reads.size(); ++i) {
        if (reads[i].result != QUILLOR_OK) {
            outcome = Failure(step, "setting " + std::to_string(reads[i].number) + ": " +
                                        FailureText(reads[i].result, reads[i].portError));
            outcome.settings = values;
            return false;
        }
        values[i] = reads[i].value;
    }
    return true;
}

// The desired values for one printer: its own overrides replace the fleet's.
FontSetting DesiredFor(const FleetPrinter &printer, const FontSetting &desired)
{
    FontSetting merged = desired;
    for (const FontSettingInfo &info : kFontSettings) {
        if ((printer.overrides.setting.dwValidMask & info.mask) != 0) {
            merged.*info.field = printer.overrides.setting.*info.field;
            merged.dwValidMask |= info.mask;
        }
    }
    return merged;
}

PrinterOutcome Apply(Session &session, const FontSetting &desired, bool check)
{
    PrinterOutcome outcome;
    SettingValues before{};
    if (!ReadSettings(session, "reading the settings", before, outcome)) {
        return outcome;
    }
    outcome.before = before;
    FontSetting changes{};
    SettingValues wanted = before;
    for (std::size_t i = 0; i < kFontSettings.size(); ++i) {
        const FontSettingInfo &info = kFontSettings[i];
        if ((desired.dwValidMask & info.mask) != 0 && desired.*info.field != *before[i]) {
            changes.*info.field = desired.*info.field;
            changes.dwValidMask |= info.mask;
            wanted[i] = desired.*info.field;
        }
    }
    if (changes.dwValidMask == 0) {
        outcome.status = PrinterStatus::Unchanged;
        outcome.settings = before;
        return outcome;
    }
    if (check) {
        outcome.status = PrinterStatus::Changed;
        outcome.settings = wanted;
        return outcome;
    }
    StepOutcome written = RunSet(session, changes, true, nullptr);
    if (written.result != QUILLOR_OK) {
        std::string message = FailureText(written.result, written.portError);
        if (written.leftInUserSettingMode) {
            message += "; the printer may still be in user setting mode: switch it off and on";
        }
        outcome = Failure("writing the settings: " + written.step, message);
        outcome.before = before;
        outcome.settings = before;
        return outcome;
    }
    // After the read-back: the values written where it showed them, what it
    // read instead, nothing where it could not read; the others as before.
    SettingValues after = wanted;
    for (const SettingDifference &difference : written.readBack->differences) {
        std::size_t i = 0;
        while (kFontSettings[i].number != difference.number) {
            ++i;
        }
        after[i] = difference.result == QUILLOR_OK ? std::optional<std::uint16_t>(difference.read)
                                                   : std::nullopt;
    }
    if (!written.readBack->verified) {
        outcome = Failure(written.readBack->step, written.readBack->message);
        outcome.before = before;
        outcome.settings = after;
        return outcome;
    }
    outcome.status = PrinterStatus::Changed;
    outcome.settings = after;
    return outcome;
}

PrinterOutcome TestPrintOne(Session &session, const TestPrintOptions &print)
{
    StepOutcome printed = RunTestPrint(session, print, nullptr);
    if (printed.result != QUILLOR_OK) {
        return Failure("printing the chart: " + printed.step,
                       FailureText(printed.result, printed.portError));
    }
    PrinterOutcome outcome;
    if (!ReadSettings(session, "reading the settings after printing", outcome.settings, outcome)) {
        return outcome;
    }
    outcome.status = PrinterStatus::Ok;
    return outcome;
}

PrinterOutcome RunOne(const FleetPrinter &printer, const FleetOptions &options)
{
    auto deadline = DeadlinePort::Clock::now() + std::chrono::milliseconds(options.deadlineMs);
    std::string error;
    std::unique_ptr<Port> port =
        OpenPort(printer.port, std::min(options.timeoutMs, options.deadlineMs), error);
    if (port == nullptr) {
        return Failure("opening the port", error);
    }
    port = std::make_unique<DeadlinePort>(std::move(port), deadline, options.deadlineMs);
    std::unique_ptr<Session> session = Session::Attach(std::move(port), error);
    if (session == nullptr) {
        return Failure("opening the port", error);
    }
    switch (options.command) {
    case FleetCommand::Get: {
        PrinterOutcome outcome;
        if (ReadSettings(*session, "reading the settings", outcome.settings, outcome)) {
            outcome.status = PrinterStatus::Ok;
        }
        return outcome;
    }
    case FleetCommand::Apply:
        return Apply(*session, DesiredFor(printer, options.desired), options.check);
    case FleetCommand::TestPrint:
        return TestPrintOne(*session, options.print);
    }
    return Failure("running the command", "unknown command");
}

} // namespace

const char *PrinterStatusText(PrinterStatus status)
{
    switch (status) {
    case PrinterStatus::Ok:
        return "ok";
    case PrinterStatus::Unchanged:
        return "unchanged";
    case PrinterStatus::Changed:
        return "changed";
    case PrinterStatus::Failed:
        return "failed";
    }
    return "failed";
}

std::vector<PrinterOutcome> RunFleet(const std::vector<FleetPrinter> &printers,
                                     const FleetOptions &options, const PrinterDone &done)
{
    std::vector<PrinterOutcome> outcomes(printers.size());
    std::atomic<std::size_t> next{0};
    std::mutex doneLock;
    auto work = [&] {
        for (std::size_t i = next++; i < printers.size(); i = next++) {
            try {
                outcomes[i] = RunOne(printers[i], options);
            } catch (const std::exception &e) {
                // Out of memory or a thread's resources: this printer alone fails.
                outcomes[i] = Failure("running the command", e.what());
            }
            if (done) {
                std::lock_guard<std::mutex> lock(doneLock);
                try {
                    done(i, outcomes[i]);
                } catch (...) {
                    // The report checks its own writes; the fleet runs on.
                }
            }
        }
    };
    std::size_t workers =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(options.jobs, 1)), printers.size());
    std::vector<std::thread> threads;
    threads.reserve(workers);
    try {
        for (std::size_t w = 0; w < workers; ++w) {
            threads.emplace_back(work);
        }
    } catch (const std::system_error &) {
        // Fewer threads than asked for: those started take all the printers.
        if (threads.empty()) {
            work();
        }
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    return outcomes;
}

} // namespace quillor::cli
