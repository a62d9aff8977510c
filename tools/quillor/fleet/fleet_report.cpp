/*
 * Turns the outcomes of a fleet run into JSON lines or a table, a progress bar and the exit
 * status. While printers run, Line makes a printer's text on its worker's thread, and Done, called
 * one at a time, writes it, counts it and moves the bar. End comes once after the run, recounts
 * from the outcomes themselves and writes what Done has not. PrinterJson serves both paths, so a
 * printer looks the same in either. The two output flags, set in OutputWorks, carry a failed write
 * from one call to the next.
 */
#include "fleet_report.h"

#include <algorithm>
#include <cerrno>
#include <sstream>

#include "escape.h"
#include "font_settings.h"
#include "output.h"
#include "stop_signals.h"

namespace quillor::cli {
namespace {

using tools::EscapeText;

// Relies on values[i] belonging to kFontSettings[i]. A value that was not read becomes null
// instead of losing its key, so the object has the same keys for each printer.
nlohmann::ordered_json ValuesJson(const SettingValues &values)
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (std::size_t i = 0; i < kFontSettings.size(); ++i) {
        std::string key = std::to_string(kFontSettings[i].number);
        object[key] = values[i] ? nlohmann::ordered_json(*values[i]) : nlohmann::ordered_json();
    }
    return object;
}

bool AnyKnown(const SettingValues &values)
{
    return std::any_of(values.begin(), values.end(), [](const auto &v) { return v.has_value(); });
}

// The outcomes that carry a step and a message. The bar counts both as failed, while Count keeps
// them apart.
bool HasStep(PrinterStatus status)
{
    return status == PrinterStatus::Failed || status == PrinterStatus::Interrupted;
}

std::string ValueText(const std::optional<std::uint16_t> &value)
{
    return value ? std::to_string(*value) : "-";
}

// "111: 0 -> 2, 8: 2 -> 1" for the settings that differ.
std::string ChangesText(const SettingValues &before, const SettingValues &after)
{
    std::string text;
    for (std::size_t i = 0; i < kFontSettings.size(); ++i) {
        // A setting unknown on either side is left out, since no change can be told. After get,
        // before holds no values, so the text is empty.
        if (before[i] && after[i] && *before[i] != *after[i]) {
            text += (text.empty() ? "" : ", ") + std::to_string(kFontSettings[i].number) + ": " +
                    std::to_string(*before[i]) + " -> " + std::to_string(*after[i]);
        }
    }
    return text;
}

// The characters of UTF-8 text (escaped text is), for the table's columns.
std::size_t Width(const std::string &text)
{
    // Counts the bytes that do not continue a character: of the two bytes C3 A9, only C3 counts,
    // as A9 masked with C0 gives 80, so the width is 1.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0u) != 0x80u;
    }));
}

std::string Padded(const std::string &text, std::size_t width)
{
    std::size_t has = Width(text);
    // Text that is too wide is returned whole; the test also keeps the unsigned subtraction from
    // wrapping.
    return has >= width ? text : text + std::string(width - has, ' ');
}

struct Counts {
    std::size_t changed = 0;
    std::size_t failed = 0;
    std::size_t interrupted = 0;
    std::size_t notStarted = 0;
    std::size_t unchanged = 0; // and ok
};

// Each outcome falls into one count, so the five add up to the number of printers.
Counts Count(const std::vector<PrinterOutcome> &outcomes)
{
    Counts counts;
    for (const PrinterOutcome &outcome : outcomes) {
        switch (outcome.status) {
        case PrinterStatus::Changed:
            ++counts.changed;
            break;
        case PrinterStatus::Failed:
            ++counts.failed;
            break;
        case PrinterStatus::Interrupted:
            ++counts.interrupted;
            break;
        case PrinterStatus::NotStarted:
            ++counts.notStarted;
            break;
        case PrinterStatus::Ok:
        case PrinterStatus::Unchanged:
            ++counts.unchanged;
            break;
        }
    }
    return counts;
}

// Words for the table only: the JSON status stays "changed" under --check and "not_started" after
// a stop.
std::string StatusText(const PrinterOutcome &outcome, bool check)
{
    if (check && outcome.status == PrinterStatus::Changed) {
        return "would change";
    }
    if (outcome.status == PrinterStatus::NotStarted) {
        return "not started";
    }
    return PrinterStatusText(outcome.status);
}

} // namespace

// Both streams are kept by reference and must outlive the report.
FleetReport::FleetReport(std::ostream &out, std::ostream &err, std::FILE *barStream, bool json,
                         const std::string &command, bool check, std::size_t printers)
    : m_out(out), m_err(err), m_bar(barStream, barStream != nullptr), m_json(json),
      m_command(command), m_check(check), m_total(printers)
{
}

nlohmann::ordered_json FleetReport::PrinterJson(const InventoryPrinter &printer,
                                                const PrinterOutcome &outcome, bool check)
{
    nlohmann::ordered_json line = nlohmann::ordered_json::object();
    line["name"] = EscapeText(printer.name);
    line["port"] = EscapeText(printer.port.text);
    line["status"] = PrinterStatusText(outcome.status);
    line["settings"] = ValuesJson(outcome.settings);
    // An unchanged printer's before would only repeat its settings. Elsewhere the key appears once
    // at least one setting was read before the write, which get and test-print do not record.
    if (outcome.status != PrinterStatus::Unchanged && AnyKnown(outcome.before)) {
        line["before"] = ValuesJson(outcome.before);
    }
    if (check) {
        line["check"] = true;
    }
    if (HasStep(outcome.status)) {
        line["step"] = EscapeText(outcome.step);
        line["message"] = EscapeText(outcome.message);
    }
    if (!outcome.warning.empty()) {
        line["warning"] = EscapeText(outcome.warning);
    }
    return line;
}

// Must be called right after a write, on the thread that made it, because it reads errno. The
// first failure is noted once and remembered, so later calls return false without looking at errno
// again.
bool FleetReport::OutputWorks()
{
    if (m_outputFailed) {
        return false;
    }
    if (m_out) {
        return true;
    }
    // errno is still the failed write's: this thread made it.
    int error = errno;
    // errno is copied beforehand, as this call may change it before the comparison with EPIPE
    // below.
    NoteOutputError(error);
    m_outputFailed = true;
    m_outputClosed = error == EPIPE;
    return false;
}

// Reads only members that stay as the constructor set them, which is why workers may call it
// without a lock.
std::string FleetReport::Line(const InventoryPrinter &printer, const PrinterOutcome &outcome) const
{
    if (!m_json) {
        return {};
    }
    // Every text is escaped: replace only keeps a record that could not be made.
    return PrinterJson(printer, outcome, m_check)
               .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
           "\n";
}

// The counters have no lock of their own: RunFleet holds doneLock around this call.
bool FleetReport::Done(const PrinterOutcome &outcome, const std::string &line)
{
    ++m_done;
    m_changed += outcome.status == PrinterStatus::Changed ? 1u : 0u;
    m_failed += HasStep(outcome.status) ? 1u : 0u;
    if (m_json && OutputWorks()) {
        // The bar is taken off first, since stdout and stderr may share one terminal and the line
        // would land in it.
        m_bar.Clear();
        m_out << line;
        OutputWorks();
    }
    m_bar.SetLabel("fleet " + m_command + ": " + std::to_string(m_done) + "/" +
                   std::to_string(m_total) + " done, " + std::to_string(m_changed) +
                   (m_check ? " would change, " : " changed, ") + std::to_string(m_failed) +
                   " failed");
    // Multiplies before dividing, or the integer result would stay 0 until the end: 3 of 8 gives
    // 300 / 8 = 37. The divisor is kept at 1 or more.
    m_bar.Update(static_cast<int>(m_done * 100 / std::max<std::size_t>(m_total, 1)));
    // Only a closed pipe stops the fleet. After another write error, such as a full disk, no more
    // lines are written but the printers are still served.
    return !m_outputClosed;
}

// Expects outcomes[p] to belong to printers[p], and the workers to have ended.
int FleetReport::End(const std::vector<InventoryPrinter> &printers,
                     const std::vector<PrinterOutcome> &outcomes)
{
    m_bar.Clear();
    // Read once, so that the summary, the stderr line and the exit status agree even if a signal
    // arrives meanwhile.
    const int signal = StopSignal();
    const Counts counts = Count(outcomes);
    const std::string prefix = "quillor: fleet " + m_command + ": ";
    if (m_outputClosed) {
        // Nobody reads stdout any more: the run ends quietly.
    } else if (m_json) {
        // Done wrote the lines of the printers that were started; only the others are still
        // missing. The loop condition also checks the write of the round before.
        for (std::size_t p = 0; p < printers.size() && OutputWorks(); ++p) {
            if (outcomes[p].status == PrinterStatus::NotStarted) {
                m_out << PrinterJson(printers[p], outcomes[p], m_check)
                             .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                      << "\n";
            }
        }
        nlohmann::ordered_json summary = nlohmann::ordered_json::object();
        summary["summary"] = {
            {"printers", outcomes.size()},       {"changed", counts.changed},
            {"unchanged", counts.unchanged},     {"failed", counts.failed},
            {"interrupted", counts.interrupted}, {"not_started", counts.notStarted}};
        if (signal != 0) {
            summary["summary"]["signal"] = SignalName(signal);
        }
        m_out << summary.dump() << "\n";
    } else {
        std::vector<std::string> names;
        std::vector<std::string> ports;
        // The starting widths are those of the headings NAME and PORT. Names are escaped before
        // they are measured, because one control character becomes four columns, as in \x07.
        std::size_t nameWidth = 4;
        std::size_t portWidth = 4;
        for (const InventoryPrinter &printer : printers) {
            names.push_back(EscapeText(printer.name));
            ports.push_back(EscapeText(printer.port.text));
            nameWidth = std::max(nameWidth, Width(names.back()));
            portWidth = std::max(portWidth, Width(ports.back()));
        }
        std::ostringstream table;
        // The longest status, "would change", has 12 characters, so 13 leaves a space after it.
        table << Padded("NAME", nameWidth) << "  " << Padded("PORT", portWidth) << "  "
              << Padded("STATUS", 13);
        for (const FontSettingInfo &info : kFontSettings) {
            // A 16-bit value has at most 5 digits, so 7 keeps two spaces between columns. The rows
            // below use the same width and the same order of settings.
            table << Padded(std::to_string(info.number), 7);
        }
        table << "DETAIL\n";
        for (std::size_t p = 0; p < printers.size(); ++p) {
            const PrinterOutcome &outcome = outcomes[p];
            std::string line = Padded(names[p], nameWidth) + "  " + Padded(ports[p], portWidth) +
                               "  " + Padded(StatusText(outcome, m_check), 13);
            for (const auto &value : outcome.settings) {
                line += Padded(ValueText(value), 7);
            }
            if (HasStep(outcome.status)) {
                line += EscapeText(outcome.step + ": " + outcome.message);
            } else if (!outcome.warning.empty()) {
                line += EscapeText(outcome.warning);
            } else {
                line += ChangesText(outcome.before, outcome.settings);
            }
            // Cuts the padding that remains when there is no detail.
            line.erase(line.find_last_not_of(' ') + 1);
            table << line << "\n";
        }
        table << outcomes.size() << " printers: ";
        if (m_command == "apply") {
            table << counts.changed << (m_check ? " would change, " : " changed, ")
                  << counts.unchanged << " unchanged, ";
        } else {
            // Count puts Ok and Unchanged together, so for get and test-print this number is the
            // printers that succeeded.
            table << counts.unchanged << " ok, ";
        }
        table << counts.failed << " failed";
        if (signal != 0) {
            table << ", " << counts.interrupted << " interrupted, " << counts.notStarted
                  << " not started: the run was stopped by " << SignalName(signal);
        }
        table << "\n";
        m_out << table.str();
        for (std::size_t p = 0; p < printers.size(); ++p) {
            const PrinterOutcome &outcome = outcomes[p];
            std::string what =
                HasStep(outcome.status) ? outcome.step + ": " + outcome.message : outcome.warning;
            // A failed or interrupted printer's text holds at least ": ", so only printers without
            // a warning are skipped here.
            if (!what.empty()) {
                m_err << prefix << names[p] << " (" << ports[p] << "): " << EscapeText(what)
                      << "\n";
            }
        }
    }
    if (signal != 0 && !m_outputClosed) {
        m_err << prefix << "stopped by " << SignalName(signal) << ": " << counts.interrupted
              << " printers interrupted, " << counts.notStarted
              << " not started; the others are done (see the report)\n";
    }
    // Buffered output may fail only when flushed, so the stream is checked once more after it.
    m_out.flush();
    OutputWorks();
    // A stop outranks failures: with SIGINT, signal 2, the status is 128 + 2 = 130 even if some
    // printers failed.
    if (signal != 0) {
        return SignalExitStatus(signal);
    }
    return counts.failed == 0 ? 0 : 1;
}

} // namespace quillor::cli
