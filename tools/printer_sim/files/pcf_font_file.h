// Reads a bitmap font in the X11 PCF format, plain or gzip-compressed, as
// Debian's X font packages ship them, and fits its glyphs to a printer cell.
#pragma once

#include <string>

#include "bitmap_font.h"

namespace quillor::sim {

// Each glyph of the file that has a Unicode encoding is placed on the font's
// baseline and centred in a cell of the given size, rounding down (the spare
// column and row of an odd difference stay blank at the right and bottom);
// dots are copied one for one, never scaled. Fails when the file's character
// box is larger than the cell or the file is not a PCF font. Returns an error
// text, empty on success.
std::string LoadPcfFont(const std::string &path, CellSize cell, BitmapFont &font);

} // namespace quillor::sim
