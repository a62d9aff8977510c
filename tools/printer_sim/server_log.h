// What the virtual printer's server does with the printer's events: one line
// on stderr for each, the state file kept up to date, each page written out.
#pragma once

#include <cstdio>
#include <string>

#include "page_store.h"
#include "virtual_printer.h"

namespace quillor::sim {

class ServerLog : public PrinterObserver {
public:
    // statePath and pages may be empty (no file, no page directory); pages
    // must outlive the log. verbose logs every command, not only the
    // noteworthy ones.
    ServerLog(std::FILE *out, std::string statePath, PageStore *pages, bool verbose);

    void Line(const std::string &text);

    void OnCommand(const Command &command) override;
    void OnNotUnderstood(const Command &command) override;
    void OnIgnored(const Command &command, const std::string &why) override;
    void OnSettingsChanged(const SettingsTable &settings) override;
    void OnPage(const Page &page) override;
    void OnDrop() override;

private:
    std::FILE *m_pOut;
    std::string m_statePath;
    PageStore *m_pPages;
    bool m_verbose;
};

} // namespace quillor::sim
