// Keeps what the virtual printer does on disk: its settings in a state file
// (each set-values command's values saved into it under its lock, each value
// answered read from it again, so that processes sharing the file see each
// other's changes), and each page that a cut ends in a page directory. The
// in-process port and the server both observe their printer with it.
#pragma once

#include <memory>
#include <string>

#include "page_store.h"
#include "virtual_printer.h"

namespace quillor::sim {

// Told how each save went.
class FilesListener {
public:
    virtual ~FilesListener() = default;
    // error is empty when the state file was written.
    virtual void OnStateSaved(const std::string &path, const std::string &error) = 0;
    // error is empty when the page was written to path, and its picture to
    // picturePath (empty when pictures are not drawn).
    virtual void OnPageWritten(const Page &page, const std::string &path,
                               const std::string &picturePath, const std::string &error) = 0;
};

class PrinterFiles : public PrinterObserver {
public:
    // statePath: empty for no state file (the directories above it are
    // created when needed). pages: null for no page directory. listener
    // must outlive this observer.
    PrinterFiles(std::string statePath, std::unique_ptr<PageStore> pages, FilesListener &listener);

    const std::string &StatePath() const { return m_statePath; }

    void OnValueRequest(SettingsTable &settings) override;
    bool OnValuesSet(const SettingsTable &values, SettingsTable &settings) override;
    void OnPage(const Page &page) override;

private:
    std::string m_statePath;
    std::unique_ptr<PageStore> m_pages;
    FilesListener &m_listener;
};

// Which of a printer's files could not be opened.
enum class FilesFailure { None, State, Pages, Fonts };

// What a printer starts from: the defaults with the settings of statePath
// over them (a missing file keeps the defaults), and the page directory
// pagesDir opened, with the printer's fonts loaded to draw each page
// widthDots wide where the build draws pictures (DrawsPagePictures). Empty paths are skipped; pages
// stays null without a directory. On failure error says why.
FilesFailure OpenPrinterFiles(const std::string &statePath, const std::string &pagesDir,
                              unsigned widthDots, SettingsTable &settings,
                              std::unique_ptr<PageStore> &pages, std::string &error);

// Creates the directories above path, like mkdir -p of its parent. Returns an
// error text, empty on success.
std::string MakeParentDirectories(const std::string &path);

} // namespace quillor::sim
