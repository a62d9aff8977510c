/*
 * Turns the printer's events and the outcomes of its file saves into text lines on one stream.
 * Each handler builds its message and passes it to Line, which alone adds the program name and
 * prefix and writes. Apart from those fixed settings no state is kept, so the handlers may be
 * called in any order.
 */
#include "server_log.h"

#include <utility>

namespace quillor::sim {

// The stream is borrowed: nothing here closes it, so it must stay open as long as this object is
// used.
ServerLog::ServerLog(std::FILE *out, bool verbose, std::string prefix)
    : m_out(out), m_verbose(verbose), m_prefix(std::move(prefix))
{
}

void ServerLog::Line(const std::string &text)
{
    std::fprintf(m_out, "quillor-printer-sim: %s%s\n", m_prefix.c_str(), text.c_str());
    std::fflush(m_out);
}

void ServerLog::OnCommand(const Command &command)
{
    // Without verbose, SetValues is the one command kind that still gets through here.
    if (m_verbose || command.kind == CommandKind::SetValues) {
        Line(Describe(command));
    }
}

void ServerLog::OnNotUnderstood(const Command &command) { Line(Describe(command)); }

void ServerLog::OnIgnored(const Command &command, const std::string &why)
{
    Line("ignored: " + Describe(command) + ": " + why);
}

void ServerLog::OnPage(const Page &page)
{
    Line("page " + std::to_string(page.number) + " cut, " + std::to_string(page.lines.size()) +
         " lines");
}

void ServerLog::OnDrop() { Line("dropping the connection (drop-after fault)"); }

void ServerLog::OnStateSaved(const std::string &path, const std::string &error)
{
    Line(error.empty() ? "settings saved to " + path : "settings not saved: " + error);
}

void ServerLog::OnPageWritten(const Page &page, const std::string &path,
                              const std::string &picturePath, const std::string &error)
{
    std::string head = "page " + std::to_string(page.number);
    if (!error.empty()) {
        Line(head + " not written: " + error);
        return;
    }
    // An empty picturePath means no picture to name, so the line ends after the text file's path.
    Line(head + " written to " + path + (picturePath.empty() ? "" : " and " + picturePath));
}

} // namespace quillor::sim
