// What the virtual printer printed: pages of lines, each page ended by a cut.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "command.h"

namespace quillor::sim {

struct PrintedLine {
    Bytes text;        // the printable bytes of the line, without its LF
    char font = 'A';   // the font selected when the line began: 'A' or 'B'
    std::string fonts; // the font of each byte of text, as text was printed
};

struct Page {
    std::size_t number = 0; // 1 for the first page since the printer started
    std::vector<PrintedLine> lines;
};

// The page as UTF-8 text, one line per printed line, each ending in "\n".
// Bytes 20h to 7Eh are ASCII; 7Fh and 80h to FFh are shown with the glyphs of
// code page 437, the printer's default character table.
std::string PageText(const Page &page);

// One printed byte as UTF-8 (see PageText).
std::string GlyphOf(std::uint8_t byte);

} // namespace quillor::sim
