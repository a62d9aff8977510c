#include "server_log.h"

#include <utility>

#include "state_file.h"

namespace quillor::sim {

ServerLog::ServerLog(std::FILE *out, std::string statePath, PageStore *pages, bool verbose)
    : m_pOut(out), m_statePath(std::move(statePath)), m_pPages(pages), m_verbose(verbose)
{
}

void ServerLog::Line(const std::string &text)
{
    std::fprintf(m_pOut, "quillor-printer-sim: %s\n", text.c_str());
    std::fflush(m_pOut);
}

void ServerLog::OnCommand(const Command &command)
{
    if (m_verbose) {
        Line(Describe(command));
    } else if (command.kind == CommandKind::SetValues) {
        Line(Describe(command));
    }
}

void ServerLog::OnNotUnderstood(const Command &command) { Line(Describe(command)); }

void ServerLog::OnIgnored(const Command &command, const std::string &why)
{
    Line("ignored: " + Describe(command) + ": " + why);
}

void ServerLog::OnSettingsChanged(const SettingsTable &settings)
{
    if (m_statePath.empty()) {
        return;
    }
    std::string error = SaveState(m_statePath, settings);
    Line(error.empty() ? "settings saved to " + m_statePath : "settings not saved: " + error);
}

void ServerLog::OnPage(const Page &page)
{
    std::string text = "page " + std::to_string(page.number) + " cut, " +
                       std::to_string(page.lines.size()) + " lines";
    if (m_pPages != nullptr) {
        std::string path;
        std::string error = m_pPages->Write(page, path);
        if (!error.empty()) {
            text += ", not written: " + error;
        } else {
            text += ", written to " + path +
                    (m_pPages->DrawsPictures() ? " and " + PicturePath(path) : "");
        }
    }
    Line(text);
}

void ServerLog::OnDrop() { Line("dropping the connection (drop-after fault)"); }

} // namespace quillor::sim
