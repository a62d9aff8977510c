// sim[?OPTIONS]: the in-process virtual printer as a port, the default port
// of the quillor command, so that everything works without a printer. Its
// settings live in a state file between runs, as a real printer keeps them
// between jobs. OPTIONS: state=FILE (empty: none), pages=DIR, and the faults
// of the virtual printer (busy=N, no-reply, ...).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "direct_front.h"
#include "page_store.h"
#include "port.h"
#include "port_scheme.h"
#include "printer_files.h"
#include "virtual_printer.h"

namespace quillor::cli {

struct SimSettings : PortSettings {
    // Where the virtual printer keeps its settings between runs; nullopt: the
    // default file, "": none (the printer starts from its defaults each run).
    std::optional<std::string> statePath;
    std::string pagesDir; // empty: pages are not written to files
    sim::Faults faults;
};

extern const PortScheme kSimScheme;

class SimPort : public Port, private sim::PrinterObserver, private sim::FilesListener {
public:
    // statePath: empty for none. pages may be null.
    SimPort(const sim::Faults &faults, sim::SettingsTable settings, std::string statePath,
            std::unique_ptr<sim::PageStore> pages);

    std::uint32_t Prepare() override;
    std::uint32_t Read(std::uint8_t *buffer, std::uint32_t capacity, std::uint32_t *count,
                       std::int32_t timeout) override;
    std::uint32_t Write(const std::uint8_t *data, std::uint32_t length, std::uint32_t *count,
                        std::int32_t timeout) override;
    std::string Name() const override { return "sim"; }
    const SimPort *VirtualPrinter() const override { return this; }
    std::string LastError() const override { return m_lastError; }
    const Bytes &LastDrained() const override { return m_drained; }
    const Bytes &LastReceived() const override { return m_received; }

    const std::string &StatePath() const { return m_files.StatePath(); }
    const sim::Faults &GetFaults() const { return m_printer.GetFaults(); }
    // The pages printed since the port was opened.
    const std::vector<sim::Page> &Pages() const { return m_pages; }
    // What the printer could not make sense of, and files it could not save,
    // one line each.
    const std::vector<std::string> &Complaints() const { return m_complaints; }
    // A change of the settings could not be saved in the state file.
    bool SettingsLost() const { return m_settingsLost; }
    // Why the first such save failed.
    const std::string &SettingsLostError() const { return m_settingsLostError; }
    const sim::VirtualPrinter &Printer() const { return m_printer; }

private:
    void OnNotUnderstood(const sim::Command &command) override;
    void OnIgnored(const sim::Command &command, const std::string &why) override;
    void OnPage(const sim::Page &page) override;
    void OnStateSaved(const std::string &path, const std::string &error) override;
    void OnPageWritten(const sim::Page &page, const std::string &path,
                       const std::string &picturePath, const std::string &error) override;

    sim::VirtualPrinter m_printer;
    sim::DirectFront m_front;
    sim::PrinterFiles m_files;
    std::vector<sim::Page> m_pages;
    std::vector<std::string> m_complaints;
    std::string m_lastError;
    Bytes m_drained;
    Bytes m_received;
    bool m_settingsLost = false;
    std::string m_settingsLostError;
};

// Opens the virtual printer that settings describe: loads its state file,
// opens its page directory. Returns null with a reason in error when the
// state file is unreadable or malformed.
std::unique_ptr<Port> OpenSimPort(const SimSettings &settings, std::string &error);

// The default state file of the virtual printer, from the platform layer:
// $XDG_STATE_HOME/quillor/virtual-printer.json, else
// ~/.local/state/quillor/virtual-printer.json; on Windows
// %LOCALAPPDATA%\Quillor\virtual-printer.json; empty without a home.
std::string DefaultSimStatePath();

} // namespace quillor::cli
