#include "fleet_report.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

#include "font_settings.h"

namespace quillor::cli {
namespace {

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

std::string ValueText(const std::optional<std::uint16_t> &value)
{
    return value ? std::to_string(*value) : "-";
}

// "111: 0 -> 2, 8: 2 -> 1" for the settings that differ.
std::string ChangesText(const SettingValues &before, const SettingValues &after)
{
    std::string text;
    for (std::size_t i = 0; i < kFontSettings.size(); ++i) {
        if (before[i] && after[i] && *before[i] != *after[i]) {
            text += (text.empty() ? "" : ", ") + std::to_string(kFontSettings[i].number) + ": " +
                    std::to_string(*before[i]) + " -> " + std::to_string(*after[i]);
        }
    }
    return text;
}

} // namespace

FleetReport::FleetReport(std::ostream &out, std::ostream &err, std::FILE *barStream, bool json,
                         const std::string &command, bool check, std::size_t printers)
    : m_out(out), m_err(err), m_bar(barStream, true), m_json(json), m_command(command),
      m_check(check), m_total(printers)
{
}

nlohmann::ordered_json FleetReport::PrinterJson(const FleetPrinter &printer,
                                                const PrinterOutcome &outcome, bool check)
{
    nlohmann::ordered_json line;
    line["name"] = printer.name;
    line["port"] = printer.port.text;
    line["status"] = PrinterStatusText(outcome.status);
    line["settings"] = ValuesJson(outcome.settings);
    if (outcome.status != PrinterStatus::Unchanged && AnyKnown(outcome.before)) {
        line["before"] = ValuesJson(outcome.before);
    }
    if (check) {
        line["check"] = true;
    }
    if (outcome.status == PrinterStatus::Failed) {
        line["step"] = outcome.step;
        line["message"] = outcome.message;
    }
    return line;
}

void FleetReport::Done(const FleetPrinter &printer, const PrinterOutcome &outcome)
{
    ++m_done;
    m_changed += outcome.status == PrinterStatus::Changed ? 1u : 0u;
    m_failed += outcome.status == PrinterStatus::Failed ? 1u : 0u;
    if (m_json) {
        m_bar.Clear();
        m_out << PrinterJson(printer, outcome, m_check).dump() << "\n";
    }
    m_bar.SetLabel("fleet " + m_command + ": " + std::to_string(m_done) + "/" +
                   std::to_string(m_total) + " done, " + std::to_string(m_changed) +
                   (m_check ? " would change, " : " changed, ") + std::to_string(m_failed) +
                   " failed");
    m_bar.Update(static_cast<int>(m_done * 100 / std::max<std::size_t>(m_total, 1)));
}

int FleetReport::End(const std::vector<FleetPrinter> &printers,
                     const std::vector<PrinterOutcome> &outcomes)
{
    m_bar.Clear();
    std::size_t changed = 0;
    std::size_t failed = 0;
    for (const PrinterOutcome &outcome : outcomes) {
        changed += outcome.status == PrinterStatus::Changed ? 1u : 0u;
        failed += outcome.status == PrinterStatus::Failed ? 1u : 0u;
    }
    std::size_t unchanged = outcomes.size() - changed - failed;
    if (m_json) {
        nlohmann::ordered_json summary;
        summary["summary"] = {{"printers", outcomes.size()},
                              {"changed", changed},
                              {"unchanged", unchanged},
                              {"failed", failed}};
        m_out << summary.dump() << "\n";
    } else {
        std::size_t nameWidth = 4;
        std::size_t portWidth = 4;
        for (const FleetPrinter &printer : printers) {
            nameWidth = std::max(nameWidth, printer.name.size());
            portWidth = std::max(portWidth, printer.port.text.size());
        }
        std::ostringstream table;
        table << std::left << std::setw(static_cast<int>(nameWidth)) << "NAME"
              << "  " << std::setw(static_cast<int>(portWidth)) << "PORT"
              << "  " << std::setw(13) << "STATUS";
        for (const FontSettingInfo &info : kFontSettings) {
            table << std::setw(7) << info.number;
        }
        table << "DETAIL\n";
        for (std::size_t p = 0; p < printers.size(); ++p) {
            const PrinterOutcome &outcome = outcomes[p];
            std::string status = PrinterStatusText(outcome.status);
            if (m_check && outcome.status == PrinterStatus::Changed) {
                status = "would change";
            }
            std::ostringstream row;
            row << std::left << std::setw(static_cast<int>(nameWidth)) << printers[p].name << "  "
                << std::setw(static_cast<int>(portWidth)) << printers[p].port.text << "  "
                << std::setw(13) << status;
            for (const auto &value : outcome.settings) {
                row << std::setw(7) << ValueText(value);
            }
            row << (outcome.status == PrinterStatus::Failed
                        ? outcome.step + ": " + outcome.message
                        : ChangesText(outcome.before, outcome.settings));
            std::string line = row.str();
            line.erase(line.find_last_not_of(' ') + 1);
            table << line << "\n";
        }
        table << outcomes.size() << " printers: ";
        if (m_command == "apply") {
            table << changed << (m_check ? " would change, " : " changed, ") << unchanged
                  << " unchanged, ";
        } else {
            table << unchanged << " ok, ";
        }
        table << failed << " failed\n";
        m_out << table.str();
        for (std::size_t p = 0; p < printers.size(); ++p) {
            if (outcomes[p].status == PrinterStatus::Failed) {
                m_err << "quillor: fleet " << m_command << ": " << printers[p].name << " ("
                      << printers[p].port.text << "): " << outcomes[p].step << ": "
                      << outcomes[p].message << "\n";
            }
        }
    }
    m_out.flush();
    if (!m_out) {
        m_err << "quillor: fleet " << m_command
              << ": the report could not be written to stdout: check the disk or the pipe\n";
        return 1;
    }
    return failed == 0 ? 0 : 1;
}

} // namespace quillor::cli
