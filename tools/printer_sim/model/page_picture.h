// The page as the print head burns it: 203 dots per inch, each character of
// code page 437 drawn from the bitmap font of the font that printed it, line
// under line, and a cut mark where the cutter cut.
#pragma once

#include "bitmap_font.h"
#include "page.h"
#include "raster.h"

namespace quillor::sim {

inline constexpr CellSize kFontACell = {12, 24};
inline constexpr CellSize kFontBCell = {9, 17};

// The print width in dots of 80 mm paper, and of 58 mm paper.
inline constexpr unsigned kPrintWidth80mm = 576;
inline constexpr unsigned kPrintWidth58mm = 384;

// The rows that end a page: blank, a dashed line across the paper, blank.
inline constexpr unsigned kCutMarkRows = 8;
inline constexpr unsigned kCutMarkLine = 3; // its first row; it is two rows thick

struct PrintHead {
    unsigned widthDots = kPrintWidth80mm;
    const BitmapFont *fontA = nullptr; // cells of kFontACell
    const BitmapFont *fontB = nullptr; // cells of kFontBCell
};

// Lays out the page's lines from the top: a character goes on the line as
// long as its cell fits in the print width and wraps onto a new line
// otherwise; each line is as tall as its tallest cell (an empty line as its
// font's cell), and the characters stand on its bottom. The cut mark follows
// the last line. A character that the font lacks leaves its cell blank.
Raster DrawPage(const Page &page, const PrintHead &head);

// The Unicode code point of a printed byte in code page 437.
char32_t CodePointOf(std::uint8_t byte);

} // namespace quillor::sim
