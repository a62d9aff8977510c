// Writes each page that the virtual printer cuts into a directory as text:
// page-0001.txt, page-0002.txt, ... continuing after the pages already there.
#pragma once

#include <string>

#include "page.h"

namespace quillor::sim {

class PageStore {
public:
    // Creates the directory if needed. Returns an error text, empty on success.
    std::string Open(const std::string &directory);

    // Writes the page's text (PageText) into the next file; path receives its
    // name. Returns an error text, empty on success.
    std::string Write(const Page &page, std::string &path);

private:
    std::string m_directory;
    unsigned m_next = 1;
};

} // namespace quillor::sim
