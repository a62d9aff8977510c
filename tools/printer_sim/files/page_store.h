// Writes each page that the virtual printer cuts into a directory as text:
// page-0001.txt, page-0002.txt, ... continuing after the pages already there;
// and, when told to draw, its picture beside it: page-0001.png, ...
#pragma once

#include <memory>
#include <string>

#include "page.h"
#include "printer_fonts.h"

namespace quillor::sim {

class PageStore {
public:
    // Creates the directory if needed. Returns an error text, empty on success.
    std::string Open(const std::string &directory);

    // From now on each page is drawn with these fonts, widthDots wide, too.
    void DrawPictures(std::shared_ptr<const PrinterFonts> fonts, unsigned widthDots);
    bool DrawsPictures() const { return m_fonts != nullptr; }

    // Writes the page's text (PageText) into the next file, and its picture
    // when drawing; path receives the text file's name (the picture's is
    // PicturePath of it). Returns an error text, empty on success.
    std::string Write(const Page &page, std::string &path);

private:
    std::string m_directory;
    std::shared_ptr<const PrinterFonts> m_fonts;
    unsigned m_widthDots = kPrintWidth80mm;
    unsigned m_next = 1;
};

// page-0001.txt to page-0001.png.
std::string PicturePath(const std::string &textPath);

} // namespace quillor::sim
