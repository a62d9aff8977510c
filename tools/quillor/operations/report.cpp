/*
 * Collects the outcome of one command in an ordered JSON body and, without --json, also prints it
 * as text along the way. A Begin call fills the common keys, the call for the command adds its
 * own, and End writes the body and returns the exit status. The body is kept in text mode too, so
 * both modes follow the same path. Error and SetResult can turn ok to false but not back to true,
 * so one failure decides the run. The session given to Begin is used again by the later calls.
 */
#include "report.h"

#include <cerrno>

#include "escape.h"
#include "exit_codes.h"
#include "font_settings.h"
#include "json_release.h"
#include "output.h"
#include "result_text.h"
#include "sim_report.h"
#include "stop_signals.h"

namespace quillor::cli {
namespace {

const char kSavingSettingsStep[] = "saving the virtual printer's settings";

std::string FontsText(const TestPrintOptions &options)
{
    if (options.bFontA != 0 && options.bFontB != 0) {
        return "fonts A and B";
    }
    if (options.bFontA != 0) {
        return "font A";
    }
    return options.bFontB != 0 ? "font B" : "no font";
}

} // namespace

Report::Report(std::ostream &out, std::ostream &err, bool json)
    : m_out(out), m_err(err), m_json(json)
{
}

Report::~Report() { tools::EmptyWithoutAllocating(m_body); }

void Report::BeginUnopened(const std::string &command, const std::string &port)
{
    m_command = command;
    // A default-constructed value is JSON null, which keeps the key present when there is nothing
    // to name.
    m_body["command"] =
        command.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(command);
    m_body["port"] =
        port.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(tools::EscapeText(port));
    m_body["virtual_printer"] = nullptr;
    m_body["ok"] = true;
    m_body["result"] = nullptr;
    m_body["result_name"] = nullptr;
}

void Report::Begin(const std::string &command, Session &session)
{
    m_command = command;
    // Held without ownership: the session must outlive the last call on this report, as End still
    // asks it for the virtual printer.
    m_session = &session;
    Port &port = session.GetPort();
    m_body["command"] = command;
    m_body["port"] = tools::EscapeText(session.PortText());
    m_body["virtual_printer"] = port.VirtualPrinter() != nullptr;
    // The ordered body keeps a key where it was first inserted, so values changed later, such as
    // ok or result, do not move in the output.
    m_body["ok"] = true;
    m_body["result"] = QUILLOR_OK;
    m_body["result_name"] = tools::quillor_result_name(QUILLOR_OK);
    if (m_json) {
        return;
    }
    if (const SimPort *sim = port.VirtualPrinter()) {
        WriteSimHeading(m_out, *sim);
    } else {
        m_out << "port: " << tools::EscapeText(session.PortText()) << "\n";
    }
}

std::string Report::PortDetail(const std::string &portError)
{
    return portError.empty() ? std::string() : "; " + portError;
}

void Report::SetResult(std::int32_t result)
{
    m_body["result"] = result;
    m_body["result_name"] = tools::quillor_result_name(result);
    // A good result leaves ok as it is, so it cannot hide a failure that was reported earlier.
    if (result != QUILLOR_OK) {
        m_body["ok"] = false;
    }
}

void Report::Error(const std::string &what)
{
    // Only a status of success is replaced, so a more specific one set by Refused or Stopped
    // survives further errors.
    if (m_status == tools::kExitOk) {
        m_status = tools::kExitFailed;
    }
    m_body["ok"] = false;
    m_err << "quillor: " << (m_command.empty() ? "" : m_command + ": ") << tools::EscapeText(what)
          << "\n";
}

void Report::Refused(const std::string &step, const std::string &what, int status)
{
    Error(what);
    // Replaces the general failure status that Error has just set.
    m_status = status;
    m_body["error"] = {{"step", step}, {"message", tools::EscapeText(what)}};
}

void Report::Stopped(int signal, const std::string &note)
{
    Error("stopped by " + SignalName(signal) + (note.empty() ? "" : "; " + note));
    // As in Refused, the specific status takes the place of the general one from Error. The body
    // gets the signal's name and no error object of its own.
    m_status = SignalExitStatus(signal);
    m_body["signal"] = SignalName(signal);
}

void Report::Get(const std::vector<SettingRead> &reads)
{
    nlohmann::ordered_json settings = nlohmann::ordered_json::object();
    nlohmann::ordered_json errors = nlohmann::ordered_json::array();
    // Keeps the last failure and is not reset by a later success: when 111 fails and 112, 8 and 9
    // are read, the result is still that of 111.
    std::int32_t last = QUILLOR_OK;
    for (const SettingRead &read : reads) {
        std::string key = std::to_string(read.number);
        std::string label = "setting " + key + ":";
        // Pads to one column: "setting 8:" has 10 characters and "setting 111:" has 12, so the
        // values line up at 13.
        label.resize(13, ' ');
        if (read.result == QUILLOR_OK) {
            settings[key] = read.value;
            if (!m_json) {
                m_out << label << read.value << "\n";
            }
            continue;
        }
        last = read.result;
        // Null keeps the key of a setting that was tried but not read; the reason goes into
        // errors.
        settings[key] = nullptr;
        std::string message = "setting " + key +
                              " could not be read: " + tools::DescribeResult(read.result) +
                              PortDetail(read.portError);
        errors.push_back({{"setting", read.number},
                          {"result", read.result},
                          {"result_name", tools::quillor_result_name(read.result)},
                          {"message", message}});
        if (!m_json) {
            m_out << label << "not read\n";
        }
        // Called once for each failed read, so several failures give several lines on stderr and
        // an exit status of failure.
        Error(message);
    }
    SetResult(last);
    m_body["settings"] = settings;
    m_body["errors"] = errors;
}

void Report::Set(const SettingsInput &input, const StepOutcome &outcome)
{
    nlohmann::ordered_json written = nlohmann::ordered_json::object();
    std::string list;
    // In the order in which the user gave them.
    for (unsigned number : input.order) {
        // The pointer is used without a check, so order may hold only numbers that FindFontSetting
        // knows. Its field is a pointer to member that picks the value out of the setting.
        const FontSettingInfo *info = FindFontSetting(number);
        std::uint16_t value = input.setting.*info->field;
        written[std::to_string(number)] = value;
        list += " " + std::to_string(number) + "=" + std::to_string(value);
    }
    nlohmann::ordered_json skipped = nlohmann::ordered_json::array();
    std::string skippedList;
    for (unsigned number : input.skipped) {
        skipped.push_back(std::to_string(number));
        // A space before the first number and a comma before the others: 112 and 8 give "skipped
        // 112, 8".
        skippedList += (skippedList.empty() ? " " : ", ") + std::to_string(number);
    }
    if (!input.skipped.empty()) {
        m_body["skipped"] = skipped;
    }
    // The library's result of the last call that failed: the write's, else
    // that of a read of the read-back; 1 when every call succeeded, also
    // when a value read back differs (the differences tell that).
    const bool wrote = outcome.result == QUILLOR_OK;
    SetResult(wrote && outcome.readBack ? outcome.readBack->result : outcome.result);
    m_body["verified"] = outcome.Verified();
    // What went out whole, also when the read-back then failed.
    m_body["written"] = wrote ? written : nlohmann::ordered_json::object();
    // The virtual printer took the values, but its settings were not saved
    // (durably): the write is not confirmed, whatever the read-back read.
    const SimPort *sim = m_session != nullptr ? m_session->VirtualPrinter() : nullptr;
    // Stays false for a real printer, where sim is null.
    const bool lost = sim != nullptr && sim->SettingsLost();
    if (!outcome.Failed() && !lost) {
        if (!m_json) {
            m_out << "wrote" << list
                  << (outcome.Verified() ? " (read back: the same)"
                                         : " (not read back: --no-verify)")
                  << "\n";
            if (!input.skipped.empty()) {
                m_out << "skipped" << skippedList
                      << ": the file holds null, as get --json writes a setting it could not "
                         "read\n";
            }
        }
        return;
    }
    // Needed although SetResult ran: a read-back that only differs in a value has a good result,
    // and so have settings that were not saved.
    m_body["ok"] = false;
    std::string step;
    std::string message;
    // A failed write or read-back is told first. When the settings were lost as well,
    // m_settingsLostTold stays false and End adds that to the error.
    if (outcome.Failed()) {
        // When the write succeeded and the outcome still failed, Failed() can only be true because
        // of the read-back, so readBack holds a value here.
        step = wrote ? outcome.readBack->step : outcome.step;
        message = step + " failed: " + WriteFailureText(outcome);
    } else {
        step = kSavingSettingsStep;
        message = "the virtual printer's settings were not saved: " + sim->SettingsLostError() +
                  "; it took the values, but they may not be kept: write them again";
        // Takes back what was stored above from the outcome: matching values do not count as
        // verified when they were not saved.
        m_body["verified"] = false;
        m_settingsLostTold = true;
    }
    nlohmann::ordered_json differences = nlohmann::ordered_json::array();
    if (wrote && outcome.readBack) {
        for (const SettingDifference &difference : outcome.readBack->differences) {
            // Stays null when the read itself failed, which tells that case from a value that was
            // read and differs.
            nlohmann::ordered_json read = nullptr;
            if (difference.result == QUILLOR_OK) {
                read = difference.read;
            }
            differences.push_back(
                {{"setting", difference.number}, {"written", difference.written}, {"read", read}});
        }
    }
    m_body["error"] = {{"step", step},
                       {"message", tools::EscapeText(message)},
                       {"left_in_user_setting_mode", outcome.leftInUserSettingMode},
                       {"not_written", outcome.certainlyNotWritten},
                       {"differences", differences}};
    if (!m_json) {
        m_out << (outcome.certainlyNotWritten ? "not written:" : "not confirmed:") << list << "\n";
    }
    Error(message);
}

std::string Report::WriteFailureText(const StepOutcome &outcome)
{
    // Reached with a good result only for a failed read-back, so the caller must make sure that
    // readBack is set.
    if (outcome.result == QUILLOR_OK) {
        return outcome.readBack->message + UserSettingModeText(outcome);
    }
    std::string text = tools::DescribeResult(outcome.result) + PortDetail(outcome.portError);
    if (outcome.certainlyNotWritten) {
        text += "; no value was sent";
    }
    return text + UserSettingModeText(outcome);
}

void Report::TestPrint(const TestPrintOptions &options, const StepOutcome &outcome)
{
    nlohmann::ordered_json fonts = nlohmann::ordered_json::array();
    if (options.bFontA != 0) {
        fonts.push_back("A");
    }
    if (options.bFontB != 0) {
        fonts.push_back("B");
    }
    m_body["fonts"] = fonts;
    // Sets the result keys for success and failure alike; the error object is added only for a
    // failure.
    SetResult(outcome.result);
    if (outcome.result != QUILLOR_OK) {
        std::string message = outcome.step + " failed: " + tools::DescribeResult(outcome.result) +
                              PortDetail(outcome.portError);
        m_body["error"] = {{"step", outcome.step}, {"message", tools::EscapeText(message)}};
        Error(message);
    }
    const SimPort *sim = m_session != nullptr ? m_session->VirtualPrinter() : nullptr;
    if (outcome.result == QUILLOR_OK && !m_json) {
        // Only the virtual printer shows what it printed; a real printer
        // confirms nothing of a test print.
        if (sim != nullptr) {
            m_out << "printed the character chart in " << FontsText(options)
                  << " and cut the paper\n";
        } else {
            m_out << "sent the chart in " << FontsText(options)
                  << " and the cut to the printer (nothing confirms that the paper came out: "
                     "look at the printer)\n";
        }
    }
    // Runs after a failure too, so the pages that the virtual printer did cut are still shown
    // beside the error.
    if (sim == nullptr) {
        return;
    }
    if (!m_json) {
        WritePages(m_out, *sim);
    }
    m_body["pages"] = PagesJson(*sim);
}

void Report::Preview(const std::string &path)
{
    m_body["preview"] = tools::EscapeText(path);
    if (!m_json) {
        m_out << "\nThe picture of the page is in " << tools::EscapeText(path) << "\n";
    }
}

// Has to be the last call: it completes the body and then writes it, so whatever is added later is
// not printed.
int Report::End()
{
    if (const SimPort *sim = m_session != nullptr ? m_session->VirtualPrinter() : nullptr) {
        WriteComplaints(m_err, *sim);
        m_body["sim"] = SimJson(*sim);
        // Skipped when Set has already told the loss as its own error, which would otherwise
        // appear twice.
        if (sim->SettingsLost() && !m_settingsLostTold) {
            // The printer took them, but they are gone when the run ends:
            // no write is verified then, and the error says why.
            const std::string lost =
                "the virtual printer's settings were not saved: " + sim->SettingsLostError();
            // Only Set puts this key in the body; the test keeps it from appearing in the output
            // of get or test-print.
            if (m_body.contains("verified")) {
                m_body["verified"] = false;
            }
            // An earlier error keeps its step and gets the loss appended after "; ", so that
            // neither reason is dropped. Without one, the loss becomes the error itself.
            if (m_body.contains("error") && m_body["error"].is_object()) {
                m_body["error"]["message"] =
                    m_body["error"]["message"].get<std::string>() + "; " + lost;
            } else {
                m_body["error"] = {{"step", kSavingSettingsStep},
                                   {"message", tools::EscapeText(lost)}};
            }
            // A status that a failure or a stop signal has already set is kept.
            if (m_status == tools::kExitOk) {
                m_status = tools::kExitFailed;
            }
            m_body["ok"] = false;
        }
    }
    // Stored after the checks above, as they can still change the status.
    m_body["exit_status"] = m_status;
    if (m_json) {
        // Text from the command line need not be UTF-8; it is replaced, not refused.
        m_out << m_body.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
              << "\n";
    }
    // Cleared so that the number noted below comes from this flush and not from an older call.
    errno = 0;
    m_out.flush();
    if (!m_out) {
        NoteOutputError(errno);
    }
    return m_status;
}

} // namespace quillor::cli
