/*
 * Stores pages under rising numbers in one directory, as text and, once fonts are given, also as a
 * PNG. Open must succeed before the first Write, since it sets the directory and the next number.
 */
#include "page_store.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>

#include <dirent.h>
#include <sys/stat.h>

#include "png_file.h"

namespace quillor::sim {

std::string PageStore::Open(const std::string &directory)
{
    // A directory that exists is fine; if the name belongs to something else, opendir reports it.
    if (mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) {
        return directory + ": cannot be created: " + std::strerror(errno);
    }
    DIR *dir = opendir(directory.c_str());
    if (dir == nullptr) {
        return directory + ": cannot be opened: " + std::strerror(errno);
    }
    m_directory = directory;
    m_next = 1;
    while (dirent *entry = readdir(dir)) {
        unsigned number = 0;
        char tail = 0;
        // The last letter is read as a conversion so that the count of 2 proves the suffix matched
        // too. page-0007.txt makes the next number 8, while page-0007.png is passed over.
        if (std::sscanf(entry->d_name, "page-%u.tx%c", &number, &tail) == 2 && tail == 't' &&
            number >= m_next) {
            m_next = number + 1;
        }
    }
    closedir(dir);
    return {};
}

void PageStore::DrawPictures(std::shared_ptr<const PrinterFonts> fonts, unsigned widthDots)
{
    m_fonts = std::move(fonts);
    m_widthDots = widthDots;
}

std::string PicturePath(const std::string &textPath)
{
    return textPath.substr(0, textPath.size() - 4) + ".png";
}

std::string PageStore::Write(const Page &page, std::string &path)
{
    char name[32];
    std::snprintf(name, sizeof name, "page-%04u.txt", m_next);
    path = m_directory + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        return path + ": cannot be written: " + std::strerror(errno);
    }
    out << PageText(page);
    if (!out.flush()) {
        return path + ": cannot be written";
    }
    // A failed text write does not use up its number; a failed picture does, because its text is
    // already stored.
    ++m_next;
    if (m_fonts != nullptr) {
        return WritePng(PicturePath(path), DrawPage(page, m_fonts->Head(m_widthDots)));
    }
    return {};
}

} // namespace quillor::sim
