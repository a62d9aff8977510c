/*
 * Stores pages as numbered files in one directory. Open must succeed before Write: it scans the
 * names already there and sets the number that Write uses next. DrawPictures is optional and makes
 * Write add a PNG with the same number beside each text.
 */
#include "page_store.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "file_names.h"
#include "output_file.h"
#include "png_file.h"

namespace quillor::sim {

std::string PageStore::Open(const std::string &directory)
{
    std::error_code failed;
    const std::filesystem::path folder = tools::PathFromUtf8(directory);
    std::filesystem::create_directory(folder, failed);
    if (failed) {
        return directory + ": cannot be created: " + failed.message();
    }
    std::filesystem::directory_iterator entries(folder, failed);
    if (failed) {
        return directory + ": cannot be opened: " + failed.message();
    }
    unsigned next = 1;
    for (const std::filesystem::directory_entry &entry : entries) {
        unsigned number = 0;
        char tail = 0;
        std::string name = tools::Utf8FromPath(entry.path().filename());
        // A count of 2 means that ".tx" matched as well, since the number alone would give 1.
        // "page-0007.txt" gives 7 and 't', so next becomes 8; gaps below the highest number are
        // not filled.
        if (std::sscanf(name.c_str(), "page-%u.tx%c", &number, &tail) == 2 && tail == 't' &&
            number >= next) {
            next = number + 1;
        }
    }
    // Set only now, so a failed Open leaves the former directory and number in use.
    m_directory = directory;
    m_next = next;
    return {};
}

void PageStore::DrawPictures(std::shared_ptr<const PrinterFonts> fonts, unsigned widthDots)
{
    m_fonts = std::move(fonts);
    m_widthDots = widthDots;
}

std::string PicturePath(const std::string &textPath)
{
    // Cuts off the four characters of ".txt" unchecked, so the path must be at least that long.
    return textPath.substr(0, textPath.size() - 4) + ".png";
}

std::string PageStore::Write(const Page &page, std::string &path)
{
    char name[32];
    std::snprintf(name, sizeof name, "page-%04u.txt", m_next);
    path = m_directory + "/" + name;
    tools::OutputOptions options;
    options.fifo = false;
    std::string error = tools::WriteOutputFile(path, PageText(page), options);
    if (!error.empty()) {
        return error;
    }
    // Counted once the text is written: a failed text is retried under the same number, while a
    // failed picture leaves its text in place and the number used.
    ++m_next;
    if (m_fonts != nullptr) {
        return WritePng(PicturePath(path), DrawPage(page, m_fonts->Head(m_widthDots)), options);
    }
    return {};
}

} // namespace quillor::sim
