/*
 * Ties the printer to its files on disk. OpenPrinterFiles prepares the settings and the page store
 * first; a PrinterFiles that owns the store then serves the printer's callbacks, rereading the
 * state file, saving changes to it and writing pages. Failures during start-up are returned, while
 * those of later saves and page writes go to the listener.
 */
#include "printer_files.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "file_names.h"
#include "printer_fonts.h"
#include "state_file.h"

namespace quillor::sim {

std::string MakeParentDirectories(const std::string &path)
{
    std::filesystem::path parent = tools::PathFromUtf8(path).parent_path();
    std::error_code failed;
    // A bare name such as "state.json" has no parent, so nothing is created. A directory that
    // already exists is no error.
    if (!parent.empty()) {
        std::filesystem::create_directories(parent, failed);
    }
    return failed ? tools::Utf8FromPath(parent) + ": cannot be created: " + failed.message()
                  : std::string();
}

FilesFailure OpenPrinterFiles(const std::string &statePath, const std::string &pagesDir,
                              unsigned widthDots, SettingsTable &settings,
                              std::unique_ptr<PageStore> &pages, std::string &error)
{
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
            // Pages is emptied again on failure, so the caller never holds a store that is not
            // ready. Settings already loaded stay loaded.
            pages.reset();
            return FilesFailure::Pages;
        }
        if (!DrawsPagePictures()) {
            return FilesFailure::None;
        }
        // Shared, because the page store goes on drawing with the fonts after this function
        // returns.
        auto fonts = std::make_shared<PrinterFonts>();
        error = LoadPrinterFonts(*fonts);
        if (!error.empty()) {
            pages.reset();
            return FilesFailure::Fonts;
        }
        pages->DrawPictures(fonts, widthDots);
    }
    return FilesFailure::None;
}

PrinterFiles::PrinterFiles(std::string statePath, std::unique_ptr<PageStore> pages,
                           FilesListener &listener)
    : m_statePath(std::move(statePath)), m_pages(std::move(pages)), m_listener(listener)
{
}

void PrinterFiles::OnValueRequest(SettingsTable &settings)
{
    // A file that cannot be read now keeps what the printer holds; the next
    // save says why.
    if (!m_statePath.empty()) {
        // Starts as a copy, so settings that the file does not name keep the printer's values.
        SettingsTable stored = settings;
        if (LoadState(m_statePath, stored).empty()) {
            settings = stored;
        }
    }
}

bool PrinterFiles::OnValuesSet(const SettingsTable &values, SettingsTable &settings)
{
    if (m_statePath.empty()) {
        return false;
    }
    std::string error = MakeParentDirectories(m_statePath);
    if (error.empty()) {
        error = UpdateState(m_statePath, values, settings);
    }
    m_listener.OnStateSaved(m_statePath, error);
    // True says that a state file is in use, not that the save worked; only the listener hears of
    // a failure.
    return true;
}

void PrinterFiles::OnPage(const Page &page)
{
    if (m_pages == nullptr) {
        return;
    }
    std::string path;
    std::string error = m_pages->Write(page, path);
    m_listener.OnPageWritten(page, path, m_pages->DrawsPictures() ? PicturePath(path) : "", error);
}

} // namespace quillor::sim
