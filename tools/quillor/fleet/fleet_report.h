// What quillor fleet prints. With --json: one JSON object per printer per
// line on stdout, as each printer ends, then the summary line
//   {"summary": {"printers": N, "changed": C, "unchanged": U, "failed": F}}
// (get and test-print change nothing: a printer that succeeded counts as
// unchanged). A printer's keys, in this order:
//   name, port, status   "ok" or "failed" (get, test-print); "unchanged",
//                        "changed" or "failed" (apply)
//   settings             {"111": N, "112": N, "8": N, "9": N}, null where not
//                        read: as read, or after apply
//   before               apply, changed or failed after reading: the settings before
//   check                apply --check: true (nothing was written)
//   step, message        for a failure: what the printer was doing, what went wrong
// Without --json: a table of the printers in the inventory's order and a
// summary line on stdout, each failure also as one line on stderr. On a
// terminal a progress bar across the printers runs on stderr meanwhile.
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
    FleetReport(std::ostream &out, std::ostream &err, std::FILE *barStream, bool json,
                const std::string &command, bool check, std::size_t printers);

    // One printer ended; called one at a time.
    void Done(const FleetPrinter &printer, const PrinterOutcome &outcome);

    // The table (without --json) and the summary. Returns the exit status: 0
    // when every printer succeeded and every line was written, else 1.
    int End(const std::vector<FleetPrinter> &printers, const std::vector<PrinterOutcome> &outcomes);

    static nlohmann::ordered_json PrinterJson(const FleetPrinter &printer,
                                              const PrinterOutcome &outcome, bool check);

private:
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
};

} // namespace quillor::cli
