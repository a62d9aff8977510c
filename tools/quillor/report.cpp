/*
 * Collects the result of one command in m_body and, outside JSON mode, prints the news as text
 * while it goes. Begin comes first: it sets the command name that Error prints and the session
 * that Printed and End ask for the virtual printer. Settings, Written or Printed then adds the
 * outcome, and End writes the object and returns the exit status. That status rests on m_failed,
 * which Error sets, and not on the result code.
 */
#include "report.h"

#include "font_settings.h"
#include "page.h"
#include "result_text.h"

namespace quillor::cli {
namespace {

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

// ": font A lines 1-19, font B lines 20-37", or "" for an empty page.
std::string FontRuns(const sim::Page &page)
{
    std::string text;
    std::size_t start = 0;
    for (std::size_t i = 1; i <= page.lines.size(); ++i) {
        if (i == page.lines.size() || page.lines[i].font != page.lines[start].font) {
            text += text.empty() ? ": " : ", ";
            text += std::string("font ") + page.lines[start].font + " line";
            text += i - start == 1 ? " " + std::to_string(start + 1)
                                   : "s " + std::to_string(start + 1) + "-" + std::to_string(i);
            start = i;
        }
    }
    return text;
}

} // namespace

// Both streams are kept by reference and must outlive the report.
Report::Report(std::ostream &out, std::ostream &err, bool json)
    : m_out(out), m_err(err), m_json(json)
{
}

void Report::Begin(const std::string &command, Session &session)
{
    m_command = command;
    // Kept as a pointer, so the session must live until End has run.
    m_pSession = &session;
    Port &port = session.GetPort();
    // The keys take their place in the ordered object here, and SetResult later changes the values
    // in place. ok starts as true; the later steps can only turn it to false.
    m_body["command"] = command;
    m_body["port"] = port.Name();
    m_body["virtual_printer"] = port.IsVirtual();
    m_body["ok"] = true;
    m_body["result"] = QUILLOR_OK;
    m_body["result_name"] = tools::quillor_result_name(QUILLOR_OK);
    if (m_json) {
        return;
    }
    if (SimPort *sim = session.Sim()) {
        std::string state =
            sim->StatePath().empty() ? "not kept between runs" : "kept in " + sim->StatePath();
        m_out << "port: sim: the virtual printer answered, not a real printer (settings " << state
              << ")\n";
        if (sim->GetFaults().Any()) {
            m_out << "virtual printer faults: " << sim::DescribeFaults(sim->GetFaults()) << "\n";
        }
    } else {
        m_out << "port: " << port.Name() << "\n";
    }
}

std::string Report::PortDetail(const std::string &portError)
{
    return portError.empty() ? std::string() : "; " + portError;
}

// Does not turn ok back to true, so an earlier Error stands. It leaves m_failed alone: a caller
// that reports a failure must call Error too, or the exit status stays 0.
void Report::SetResult(std::int32_t result)
{
    m_body["result"] = result;
    m_body["result_name"] = tools::quillor_result_name(result);
    if (result != QUILLOR_OK) {
        m_body["ok"] = false;
    }
}

// Goes to stderr in JSON mode as well. The text is not stored in m_body; callers that want it
// there add it themselves.
void Report::Error(const std::string &what)
{
    m_failed = true;
    m_body["ok"] = false;
    m_err << "quillor: " << m_command << ": " << what << "\n";
}

void Report::Settings(const std::vector<SettingRead> &reads)
{
    nlohmann::ordered_json settings = nlohmann::ordered_json::object();
    nlohmann::ordered_json errors = nlohmann::ordered_json::array();
    // Ends as the result of the last failed read: when 8 fails and 9 then succeeds, it is still
    // that of 8.
    std::int32_t last = QUILLOR_OK;
    for (const SettingRead &read : reads) {
        std::string key = std::to_string(read.number);
        std::string label = "setting " + key + ":";
        // Pads to a column: "setting 8:" has 10 characters and gets three spaces, "setting 111:"
        // has 12 and gets one.
        label.resize(13, ' ');
        if (read.result == QUILLOR_OK) {
            settings[key] = read.value;
            if (!m_json) {
                m_out << label << read.value << "\n";
            }
            continue;
        }
        last = read.result;
        // The key stays, with null, so a reader can tell a failed read from a setting that was not
        // asked for.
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
        Error(message);
    }
    SetResult(last);
    m_body["settings"] = settings;
    m_body["errors"] = errors;
}

void Report::Written(const FontSetting &setting, const StepOutcome &outcome)
{
    nlohmann::ordered_json written = nlohmann::ordered_json::object();
    std::string list;
    // In the order in which the library writes them.
    for (unsigned number : {8u, 9u, 111u, 112u}) {
        // Each number in the loop must be one that FindFontSetting knows, as info is used at once.
        const FontSettingInfo *info = FindFontSetting(number);
        // Settings outside the mask are left out whatever their fields hold. With 8 and 111 in the
        // mask and the values 2 and 0, list becomes " 8=2 111=0" and the text "wrote 8=2 111=0".
        if ((setting.dwValidMask & info->mask) != 0) {
            written[std::to_string(number)] = setting.*info->field;
            list += " " + std::to_string(number) + "=" + std::to_string(setting.*info->field);
        }
    }
    SetResult(outcome.result);
    if (outcome.result == QUILLOR_OK) {
        m_body["written"] = written;
        if (!m_json) {
            m_out << "wrote" << list << "\n";
        }
        return;
    }
    std::string message = outcome.step + " failed: " + tools::DescribeResult(outcome.result) +
                          PortDetail(outcome.portError);
    // Added before message is used, so that stderr and the JSON error both carry the advice.
    if (outcome.leftInUserSettingMode) {
        message +=
            "; the printer may still be in user setting mode: run set again, or switch it off and "
            "on";
    }
    // On failure the object is empty; the values that were tried are named in the text form alone.
    m_body["written"] = nlohmann::ordered_json::object();
    m_body["error"] = {{"step", outcome.step},
                       {"message", message},
                       {"left_in_user_setting_mode", outcome.leftInUserSettingMode}};
    if (!m_json) {
        m_out << "not written:" << list << "\n";
    }
    Error(message);
}

void Report::Printed(const TestPrintOptions &options, const StepOutcome &outcome)
{
    nlohmann::ordered_json fonts = nlohmann::ordered_json::array();
    if (options.bFontA != 0) {
        fonts.push_back("A");
    }
    if (options.bFontB != 0) {
        fonts.push_back("B");
    }
    m_body["fonts"] = fonts;
    SetResult(outcome.result);
    if (outcome.result != QUILLOR_OK) {
        std::string message = outcome.step + " failed: " + tools::DescribeResult(outcome.result) +
                              PortDetail(outcome.portError);
        m_body["error"] = {{"step", outcome.step}, {"message", message}};
        Error(message);
    } else if (!m_json) {
        m_out << "printed the character chart in " << FontsText(options) << " and cut the paper\n";
    }
    // Reached after a failure too, so pages that the virtual printer holds are still shown. A real
    // port gives null and has no pages to add.
    SimPort *sim = m_pSession != nullptr ? m_pSession->Sim() : nullptr;
    if (sim == nullptr) {
        return;
    }
    nlohmann::ordered_json pages = nlohmann::ordered_json::array();
    for (const sim::Page &page : sim->Pages()) {
        nlohmann::ordered_json lines = nlohmann::ordered_json::array();
        for (const sim::PrintedLine &line : page.lines) {
            std::string text;
            for (std::uint8_t byte : line.text) {
                text += sim::GlyphOf(byte);
            }
            lines.push_back(text);
        }
        pages.push_back({{"number", page.number}, {"lines", lines}});
        if (!m_json) {
            std::string rule(40, '-');
            // The closing rule follows PageText directly, so that text has to end its last line
            // itself.
            m_out << "\nThe virtual printer printed page " << page.number << " ("
                  << page.lines.size() << " lines" << FontRuns(page) << "):\n"
                  << rule << "\n"
                  << sim::PageText(page) << rule << " cut\n";
        }
    }
    m_body["pages"] = pages;
}

void Report::Preview(const std::string &path)
{
    m_body["preview"] = path;
    if (!m_json) {
        m_out << "\nThe picture of the page is in " << path << "\n";
    }
}

int Report::End()
{
    SimPort *sim = m_pSession != nullptr ? m_pSession->Sim() : nullptr;
    if (sim != nullptr) {
        nlohmann::ordered_json complaints = nlohmann::ordered_json::array();
        // Complaints are passed on but do not count as a failure: m_failed, and with it the exit
        // status, stays as it was.
        for (const std::string &complaint : sim->Complaints()) {
            complaints.push_back(complaint);
            m_err << "quillor: virtual printer: " << complaint << "\n";
        }
        m_body["sim"] = {{"state_file", sim->StatePath()},
                         {"faults", sim::DescribeFaults(sim->GetFaults())},
                         {"complaints", complaints}};
    }
    if (m_json) {
        // Text from the command line need not be UTF-8; it is replaced, not refused.
        m_out << m_body.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
              << "\n";
    }
    m_out.flush();
    return m_failed ? 1 : 0;
}

} // namespace quillor::cli
