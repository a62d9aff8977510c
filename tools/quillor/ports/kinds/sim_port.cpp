/*
 * Turns sim option text into settings and back, and opens the port whose reads and writes go
 * through m_front to a virtual printer in the same process. The printer reports to the port and to
 * m_files, its observers, and m_files reports the outcome of its saves back to the port. Those
 * callbacks gather the pages, complaints and first failed save that the accessors hand out.
 */
#include "sim_port.h"

#include <utility>

#include "Quillor.h"

namespace quillor::cli {
namespace {

const char kDropped[] = "sim: the virtual printer dropped the connection (drop-after fault)";

bool ParseSimOption(const PortOption &option, SimSettings &sim, std::string &error)
{
    // An empty value is kept, because a statePath set to "" means no state file while an unset one
    // means the default file.
    if (option.name == "state") {
        sim.statePath = option.value;
        return true;
    }
    if (option.name == "pages") {
        // An empty pagesDir already means that no pages are written, so "pages=" is refused rather
        // than silently turning them off.
        if (option.value.empty()) {
            error = "sim option pages needs a directory";
            return false;
        }
        sim.pagesDir = option.value;
        return true;
    }
    // Any other name is taken as a fault; an empty string back from SetFault means it was
    // accepted.
    error = sim::SetFault(sim.faults, option.name, option.value);
    if (!error.empty()) {
        error = "sim option: " + error + " (known: state, pages, " + sim::FaultNames() + ")";
        return false;
    }
    return true;
}

std::unique_ptr<PortSettings> ParseSim(const std::string &text, std::string &error)
{
    auto settings = std::make_unique<SimSettings>();
    if (!ParsePortOptions(text, *settings, ParseSimOption, error)) {
        return nullptr;
    }
    return settings;
}

std::string PrintSim(const PortSettings &settings)
{
    const auto &sim = static_cast<const SimSettings &>(settings);
    std::vector<std::string> options;
    // Tests whether the path is set, not whether it is empty, so that "state=" survives printing
    // and parsing again.
    if (sim.statePath) {
        options.push_back("state=" + *sim.statePath);
    }
    if (!sim.pagesDir.empty()) {
        options.push_back("pages=" + sim.pagesDir);
    }
    for (const std::string &fault : sim::FaultOptions(sim.faults)) {
        options.push_back(fault);
    }
    std::string text = kSimScheme.prefix;
    for (std::size_t i = 0; i < options.size(); ++i) {
        // An empty statePath with pagesDir "out" gives "sim?state=+pages=out".
        text += (i == 0 ? "?" : "+") + options[i];
    }
    return text;
}

std::unique_ptr<Port> OpenSim(const PortSettings &settings, int, std::string &error)
{
    return OpenSimPort(static_cast<const SimSettings &>(settings), error);
}

} // namespace

const PortScheme kSimScheme = {"sim",   ParseSim, PrintSim,
                               OpenSim, "sim",    "the in-process virtual printer, the default"};

// m_front and m_files are built from m_printer and this port, so m_printer must stay declared
// before m_front in the class.
SimPort::SimPort(const sim::Faults &faults, sim::SettingsTable settings, std::string statePath,
                 std::unique_ptr<sim::PageStore> pages)
    : m_printer(faults, std::move(settings)), m_front(m_printer),
      m_files(std::move(statePath), std::move(pages), *this)
{
    m_printer.AddObserver(*this);
    m_printer.AddObserver(m_files);
}

std::uint32_t SimPort::Prepare()
{
    m_lastError.clear();
    m_received.clear();
    // Takes what is left of an earlier reply before the front prepares, so that it lands in
    // LastDrained and not in the next job's reads.
    m_drained = m_front.DiscardReply();
    std::uint32_t status = m_front.Prepare();
    if (status != QUILLOR_PORT_OK) {
        m_lastError = kDropped;
    }
    return status;
}

std::uint32_t SimPort::Read(std::uint8_t *buffer, std::uint32_t capacity, std::uint32_t *count,
                            std::int32_t)
{
    std::uint32_t status = m_front.Read(buffer, capacity, count);
    // Guards the copy: a count above capacity would read past the end of buffer. Bytes add up over
    // several reads until Prepare clears them.
    if (*count <= capacity) {
        m_received.insert(m_received.end(), buffer, buffer + *count);
    }
    if (status == QUILLOR_PORT_TIMEOUT) {
        m_lastError = "sim: the virtual printer sent no reply";
    } else if (status == QUILLOR_PORT_CLOSED) {
        m_lastError = kDropped;
    }
    return status;
}

// The timeout is ignored, as in Read. A successful write leaves an earlier m_lastError in place;
// only Prepare clears it.
std::uint32_t SimPort::Write(const std::uint8_t *data, std::uint32_t length, std::uint32_t *count,
                             std::int32_t)
{
    std::uint32_t status = m_front.Write(data, length, count);
    if (status == QUILLOR_PORT_BUSY) {
        m_lastError = "sim: the virtual printer answered busy (busy fault)";
    } else if (status == QUILLOR_PORT_CLOSED) {
        m_lastError = kDropped;
    }
    return status;
}

void SimPort::OnNotUnderstood(const sim::Command &command)
{
    m_complaints.push_back(sim::Describe(command));
}

void SimPort::OnIgnored(const sim::Command &command, const std::string &why)
{
    m_complaints.push_back("ignored " + sim::Describe(command) + ": " + why);
}

void SimPort::OnPage(const sim::Page &page) { m_pages.push_back(page); }

void SimPort::OnStateSaved(const std::string &, const std::string &error)
{
    if (!error.empty()) {
        m_complaints.push_back("settings not saved: " + error);
        // Checked before the flag is set, so the first reason stays: after "disk full" and then
        // "denied", both are complaints but m_settingsLostError is still "disk full". A later good
        // save does not reset the flag.
        if (!m_settingsLost) {
            m_settingsLostError = error;
        }
        m_settingsLost = true;
    }
}

void SimPort::OnPageWritten(const sim::Page &, const std::string &, const std::string &,
                            const std::string &error)
{
    if (!error.empty()) {
        m_complaints.push_back("page not written: " + error);
    }
}

std::unique_ptr<Port> OpenSimPort(const SimSettings &settings, std::string &error)
{
    // Only an unset path falls back to the default; "" passes through as no state file.
    std::string statePath = settings.statePath ? *settings.statePath : DefaultSimStatePath();
    sim::SettingsTable table;
    std::unique_ptr<sim::PageStore> pages;
    sim::FilesFailure failure = sim::OpenPrinterFiles(statePath, settings.pagesDir,
                                                      sim::kPrintWidth80mm, table, pages, error);
    if (failure != sim::FilesFailure::None) {
        // The right-hand side is built from the old error before the assignment, so the reason
        // from OpenPrinterFiles ends up behind the prefix.
        error = (failure == sim::FilesFailure::Fonts ? "cannot draw the virtual printer's pages: "
                                                     : "cannot open the virtual printer: ") +
                error;
        return nullptr;
    }
    return std::make_unique<SimPort>(settings.faults, std::move(table), statePath,
                                     std::move(pages));
}

} // namespace quillor::cli
