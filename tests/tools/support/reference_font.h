// The glyphs of a PCF bitmap font file, read here on their own, apart from
// the virtual printer's loader, so that the pictures it draws can be checked
// against the font file itself.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace quillor::test {

struct ReferenceGlyph {
    int left = 0; // the first column of rows[] in the character box
    int ascent = 0;
    std::vector<std::vector<bool>> rows; // top to bottom; true for ink
};

struct ReferenceFont {
    int ascent = 0; // of the font, above the baseline
    int descent = 0;
    int width = 0; // the widest right side bearing
    std::map<char32_t, ReferenceGlyph> glyphs;
};

// Reads a gzip-compressed PCF file. Returns an error text, empty on success.
std::string ReadReferenceFont(const std::string &path, ReferenceFont &font);

// The dots of a character as a cell of width x height: the character box
// centred in the cell, rounding down, glyph on its baseline; row by row, 1 for
// ink. A code point that the font lacks gives an empty vector.
std::vector<unsigned char> ReferenceCell(const ReferenceFont &font, char32_t codePoint, int width,
                                         int height);

// Code page 437 from 80h to FFh, as Unicode.
extern const char32_t kCodePage437High[128];

} // namespace quillor::test
