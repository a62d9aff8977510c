// The virtual printer's server log: one line on stderr for each thing the
// printer does that is worth telling, and for each save of its files.
#pragma once

#include <cstdio>
#include <string>

#include "printer_files.h"
#include "virtual_printer.h"

namespace quillor::sim {

class ServerLog : public PrinterObserver, public FilesListener {
public:
    // verbose logs every command, not only the noteworthy ones. prefix
    // starts every line after the program's name: which printer of a fleet.
    ServerLog(std::FILE *out, bool verbose, std::string prefix = "");

    void Line(const std::string &text);

    void OnCommand(const Command &command) override;
    void OnNotUnderstood(const Command &command) override;
    void OnIgnored(const Command &command, const std::string &why) override;
    void OnPage(const Page &page) override;
    void OnDrop() override;

    void OnStateSaved(const std::string &path, const std::string &error) override;
    void OnPageWritten(const Page &page, const std::string &path, const std::string &picturePath,
                       const std::string &error) override;

private:
    std::FILE *m_out;
    bool m_verbose;
    std::string m_prefix;
};

} // namespace quillor::sim
