// Runs one command over every printer of a fleet, a number of printers at a
// time, each on a worker thread with a session of its own: get, apply (read,
// compare, write only what differs, read back to verify) or test-print. One
// printer's failure ends only that printer, and its deadline bounds how long
// it holds its worker. A stop signal (or the report's output closing) starts
// no further printer: those under way end at their next port call, each that
// may be in user setting mode is sent the command to leave it, and the rest
// are reported as not started.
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

enum class PrinterStatus { Ok, Unchanged, Changed, Failed, Interrupted, NotStarted };

const char *PrinterStatusText(PrinterStatus status);

// The four settings in the order of kFontSettings; nullopt where not known.
using SettingValues = std::array<std::optional<std::uint16_t>, 4>;

struct PrinterOutcome {
    PrinterStatus status = PrinterStatus::Failed;
    SettingValues settings{}; // as read, or after apply (with --check: as they would be)
    SettingValues before{};   // apply: as read before writing
    std::string step;         // failed, interrupted: what the printer was doing
    std::string message;      // failed, interrupted: what went wrong, and what to do
    std::string warning;      // ok: what failed after the work was done
};

// What the report says of a printer as it ends, made on its worker thread
// before PrinterDone while the other workers make theirs, so that they do
// not wait for one another: it may only read what it shares.
using PrinterText = std::function<std::string(std::size_t index, const PrinterOutcome &outcome)>;

// Called as each printer ends, from its worker thread, one call at a time,
// with what PrinterText made of it (empty without one); returns false when
// no further printer is to be started (the output closed).
using PrinterDone =
    std::function<bool(std::size_t index, const PrinterOutcome &outcome, const std::string &text)>;

// Runs options.command on every printer; returns the outcomes in the order
// of printers (NotStarted for those that a stop left out). A printer's
// overrides replace the desired values of apply.
std::vector<PrinterOutcome> RunFleet(const std::vector<InventoryPrinter> &printers,
                                     const FleetOptions &options, const PrinterDone &done,
                                     const PrinterText &text = nullptr);

} // namespace quillor::cli
