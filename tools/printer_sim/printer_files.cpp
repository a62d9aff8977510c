/*
 * Connects the printer's events to files: OpenPrinterFiles prepares settings and page store at
 * start, and PrinterFiles then saves each settings change and each page, and passes the result,
 * good or bad, to its listener.
 */
#include "printer_files.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/stat.h>

#include "state_file.h"

namespace quillor::sim {

std::string MakeParentDirectories(const std::string &path)
{
    // Starts at 1 to skip the slash of an absolute path. For a/b/state it makes a, then a/b; the
    // last part is left for the file.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        std::string directory = path.substr(0, slash);
        if (mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST) {
            return directory + ": cannot be created: " + std::strerror(errno);
        }
    }
    return {};
}

FilesFailure OpenPrinterFiles(const std::string &statePath, const std::string &pagesDir,
                              SettingsTable &settings, std::unique_ptr<PageStore> &pages,
                              std::string &error)
{
    // The defaults are in place before the state is loaded, and they are the result when no state
    // path is given.
    settings = DefaultSettings();
    if (!statePath.empty()) {
        error = LoadState(statePath, settings);
        if (!error.empty()) {
            return FilesFailure::State;
        }
    }
    if (!pagesDir.empty()) {
        pages = std::make_unique<PageStore>();
        error = pages->Open(pagesDir);
        if (!error.empty()) {
            // The caller never receives a store whose directory failed to open.
            pages.reset();
            return FilesFailure::Pages;
        }
    }
    return FilesFailure::None;
}

PrinterFiles::PrinterFiles(std::string statePath, std::unique_ptr<PageStore> pages,
                           FilesListener &listener)
    : m_statePath(std::move(statePath)), m_pages(std::move(pages)), m_listener(listener)
{
}

void PrinterFiles::OnSettingsChanged(const SettingsTable &settings)
{
    // An empty path means that settings are not kept, and the listener hears nothing.
    if (m_statePath.empty()) {
        return;
    }
    std::string error = MakeParentDirectories(m_statePath);
    if (error.empty()) {
        error = SaveState(m_statePath, settings);
    }
    m_listener.OnStateSaved(m_statePath, error);
}

void PrinterFiles::OnPage(const Page &page)
{
    // Without a store, pages are dropped silently.
    if (m_pages == nullptr) {
        return;
    }
    std::string path;
    std::string error = m_pages->Write(page, path);
    m_listener.OnPageWritten(page, path, error);
}

} // namespace quillor::sim
