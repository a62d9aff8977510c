// Runs one command over every printer of a fleet, a number of printers at a
// time, each on a worker thread with a session of its own: get, apply (read,
// compare, write only what differs, read back to verify) or test-print. One
// printer's failure ends only that printer, and its deadline bounds how long
// it holds its worker.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Quillor.h"
#include "inventory.h"
#include "option_defaults.h"

namespace quillor::cli {

enum class FleetCommand { Get, Apply, TestPrint };

struct FleetOptions {
    FleetCommand command = FleetCommand::Get;
    int jobs = kDefaultJobs;
    int timeoutMs = kDefaultTimeoutMs;        // each wait of a port
    int deadlineMs = kDefaultFleetDeadlineMs; // everything one printer takes, from opening its port
    FontSetting desired{};                    // apply: the values, dwValidMask marking those given
    bool check = false;                       // apply: write nothing, tell what would change
    TestPrintOptions print{1, 1};
};

enum class PrinterStatus { Ok, Unchanged, Changed, Failed };

const char *PrinterStatusText(PrinterStatus status);

// The four settings in the order of kFontSettings; nullopt where not known.
using SettingValues = std::array<std::optional<std::uint16_t>, 4>;

struct PrinterOutcome {
    PrinterStatus status = PrinterStatus::Failed;
    SettingValues settings{}; // as read, or after apply (with --check: as they would be)
    SettingValues before{};   // apply: as read before writing
    std::string step;         // for a failure: what the printer was doing
    std::string message;      // for a failure: what went wrong, and what to do
};

// Called as each printer ends, from its worker thread, one call at a time.
using PrinterDone = std::function<void(std::size_t index, const PrinterOutcome &outcome)>;

// Runs options.command on every printer; returns the outcomes in the order
// of printers. A printer's overrides replace the desired values of apply.
std::vector<PrinterOutcome> RunFleet(const std::vector<FleetPrinter> &printers,
                                     const FleetOptions &options, const PrinterDone &done);

} // namespace quillor::cli
