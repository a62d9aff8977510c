/*
 * Runs the virtual printer behind the port interface. Prepare, Read and Write go to a front end
 * over the simulated printer, and the failure statuses they test for become a sentence in
 * m_lastError. The port is also the printer's observer: the On... callbacks collect complaints and
 * pages, save changed settings and hand pages to a store if there is one. OpenSimPort does the
 * loading that can fail first and builds the port last.
 */
#include "sim_port.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/stat.h>

#include "Quillor.h"
#include "state_file.h"

namespace quillor::cli {
namespace {

// Creates the directories above path, like mkdir -p of its parent.
bool MakeParentDirectories(const std::string &path, std::string &error)
{
    // The search starts at 1 so that the root slash does not give an empty directory name. For
    // "/a/b/state" the loop makes "/a" and then "/a/b"; the last part has no slash after it and is
    // left for the file. A path without a slash makes nothing and succeeds.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        std::string directory = path.substr(0, slash);
        // EEXIST counts as success so that the loop can walk over parents that are already there.
        if (mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST) {
            error = directory + ": cannot be created: " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

} // namespace

SimPort::SimPort(const sim::Faults &faults, sim::SettingsTable settings, std::string statePath,
                 std::unique_ptr<sim::PageStore> pages)
    : m_printer(faults, std::move(settings)), m_front(m_printer), m_statePath(std::move(statePath)),
      m_pageStore(std::move(pages))
{
    // Registered in the body, when the members are built, because the callbacks use the lists and
    // m_statePath. They arrive through this pointer, so the object must stay where it is while the
    // printer can call back.
    m_printer.SetObserver(this);
}

std::uint32_t SimPort::Prepare()
{
    m_lastError.clear();
    // Leftover reply bytes are taken out before the front prepares and replace what the previous
    // Prepare drained.
    m_drained = m_front.DiscardReply();
    std::uint32_t status = m_front.Prepare();
    if (status != QUILLOR_PORT_OK) {
        m_lastError = "sim: the virtual printer dropped the connection (drop-after fault)";
    }
    return status;
}

std::uint32_t SimPort::Read(std::uint8_t *buffer, std::uint32_t capacity, std::uint32_t *count,
                            std::int32_t)
{
    // The wait argument has no name because the front is not told how long to wait: a timeout here
    // is a status it returns, not time measured in this method.
    std::uint32_t status = m_front.Read(buffer, capacity, count);
    if (status == QUILLOR_PORT_TIMEOUT) {
        m_lastError = "sim: the virtual printer sent no reply";
    } else if (status == QUILLOR_PORT_CLOSED) {
        m_lastError = "sim: the virtual printer dropped the connection (drop-after fault)";
    }
    return status;
}

std::uint32_t SimPort::Write(const std::uint8_t *data, std::uint32_t length, std::uint32_t *count,
                             std::int32_t)
{
    std::uint32_t status = m_front.Write(data, length, count);
    if (status == QUILLOR_PORT_BUSY) {
        m_lastError = "sim: the virtual printer answered busy (busy fault)";
    } else if (status == QUILLOR_PORT_CLOSED) {
        m_lastError = "sim: the virtual printer dropped the connection (drop-after fault)";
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

void SimPort::OnSettingsChanged(const sim::SettingsTable &settings)
{
    // An empty path means that settings live only in memory. With a path, a failed save becomes a
    // complaint, since the callback has no status to return.
    if (m_statePath.empty()) {
        return;
    }
    std::string error;
    if (!MakeParentDirectories(m_statePath, error)) {
        m_complaints.push_back("settings not saved: " + error);
        return;
    }
    error = sim::SaveState(m_statePath, settings);
    if (!error.empty()) {
        m_complaints.push_back("settings not saved: " + error);
    }
}

void SimPort::OnPage(const sim::Page &page)
{
    // Kept in memory before the store is tried, so a failed write costs the file but not the page.
    m_pages.push_back(page);
    if (m_pageStore != nullptr) {
        std::string path;
        std::string error = m_pageStore->Write(page, path);
        if (!error.empty()) {
            m_complaints.push_back("page not written: " + error);
        }
    }
}

std::unique_ptr<Port> OpenSimPort(const SimSettings &settings, std::string &error)
{
    // An unset path takes the default file; a path that is set but empty turns the file off, so
    // the table stays at the defaults and nothing is saved later.
    std::string statePath = settings.statePath ? *settings.statePath : DefaultSimStatePath();
    sim::SettingsTable table = sim::DefaultSettings();
    if (!statePath.empty()) {
        error = sim::LoadState(statePath, table);
        if (!error.empty()) {
            error = "cannot open the virtual printer: " + error;
            return nullptr;
        }
    }
    std::unique_ptr<sim::PageStore> pages;
    if (!settings.pagesDir.empty()) {
        pages = std::make_unique<sim::PageStore>();
        error = pages->Open(settings.pagesDir);
        if (!error.empty()) {
            error = "cannot open the virtual printer: " + error;
            return nullptr;
        }
        // Fonts are needed only to draw pages, so a run without pagesDir cannot fail on them.
        auto fonts = std::make_shared<sim::PrinterFonts>();
        error = sim::LoadPrinterFonts(*fonts);
        if (!error.empty()) {
            error = "cannot draw the virtual printer's pages: " + error;
            return nullptr;
        }
        pages->DrawPictures(fonts, sim::kPrintWidth80mm);
    }
    return std::make_unique<SimPort>(settings.faults, std::move(table), statePath,
                                     std::move(pages));
}

} // namespace quillor::cli
