// What quillor fleet prints. With --json: one JSON object per printer per
// line on stdout, as each printer ends (and, after a stop, one for each
// printer not started), then the summary line
//   {"summary": {"printers": N, "changed": C, "unchanged": U, "failed": F,
//                "interrupted": I, "not_started": S}}
// with "signal": "SIGINT" after it when a stop signal ended the run (get and
// test-print change nothing: a printer that succeeded counts as unchanged).
// A printer's keys, in this order:
//   name, port, status   "ok" or "failed" (get, test-print); "unchanged",
//                        "changed" or "failed" (apply); "interrupted" or
//                        "not_started" after a stop
//   settings             {"111": N, "112": N, "8": N, "9": N}, null where not
//                        read: as read, or after apply
//   before               apply, changed or failed after reading: the settings before
//   check                apply --check: true (nothing was written)
//   step, message        failed, interrupted: what the printer was doing, what went wrong
//   warning              ok: what failed after the work was done (test-print:
//                        the chart printed, the settings not read after it)
// Text that is not UTF-8, and control characters, are written as \xHH.
// Without --json: a table of the printers in the inventory's order and a
// summary line on stdout, each failure, interruption and warning also as one
// line on stderr. On a terminal a progress bar across the printers runs on
// stderr meanwhile.
#pragma once

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fleet_run.h"
#include "progress_bar.h"

namespace quillor::cli {

class FleetReport {
public:
    // barStream: where the progress bar runs while it is a terminal; null:
    // nowhere (quillor serve).
    FleetReport(std::ostream &out, std::ostream &err, std::FILE *barStream, bool json,
                const std::string &command, bool check, std::size_t printers);

    // What Done writes of a printer: with --json its line, else nothing.
    // Made apart from Done, and safe to make on several threads at once.
    std::string Line(const InventoryPrinter &printer, const PrinterOutcome &outcome) const;
    // One printer ended, with its Line; called one at a time. Returns false
    // once stdout is a closed pipe: nobody reads the report, and no printer
    // is to be started.
    bool Done(const PrinterOutcome &outcome, const std::string &line);

    // The table (without --json) and the summary. Returns the exit status:
    // 128 + the signal after a stop, 1 when some printer failed, else 0. A
    // write that failed is left to FinishOutput (output.h) to tell.
    int End(const std::vector<InventoryPrinter> &printers,
            const std::vector<PrinterOutcome> &outcomes);

    static nlohmann::ordered_json PrinterJson(const InventoryPrinter &printer,
                                              const PrinterOutcome &outcome, bool check);

private:
    // Notes a failed write of stdout; true while stdout still takes the report.
    bool OutputWorks();

    std::ostream &m_out;
    std::ostream &m_err;
    ProgressBar m_bar;
    bool m_json;
    std::string m_command;
    bool m_check;
    std::size_t m_total;
    std::size_t m_done = 0;
    std::size_t m_changed = 0;
    std::size_t m_failed = 0;
    bool m_outputFailed = false;
    bool m_outputClosed = false;
};

} // namespace quillor::cli
