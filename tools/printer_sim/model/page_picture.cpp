/*
 * Draws a printed page as a raster of dots. LayOut first breaks the printed lines into lines that
 * fit the print head and gives every character its x position. DrawPage then adds rows for one
 * laid line after another, draws the glyphs into them and ends with the cut mark. Heights and
 * widths for the layout come from the cell constants, so a font that is missing still takes up its
 * space.
 */
#include "page_picture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace quillor::sim {
namespace {

// One character placed on a line of the page.
struct Placed {
    std::uint8_t byte;
    const BitmapFont *font;
    unsigned x;
};

struct LaidLine {
    std::vector<Placed> characters;
    unsigned height = 0;
};

// The font a line's character was printed in: the one recorded for it, else
// the one the line began in.
char FontAt(const PrintedLine &line, std::size_t index)
{
    return index < line.fonts.size() ? line.fonts[index] : line.font;
}

std::vector<LaidLine> LayOut(const Page &page, const PrintHead &head)
{
    auto fontOf = [&head](char font) { return font == 'B' ? head.fontB : head.fontA; };
    auto cellOf = [](char font) { return font == 'B' ? kFontBCell : kFontACell; };
    std::vector<LaidLine> laid;
    for (const PrintedLine &line : page.lines) {
        LaidLine current;
        // An empty line has no character to give it a height, so it takes that of the font it
        // began in.
        current.height = cellOf(line.font).height;
        unsigned x = 0;
        for (std::size_t i = 0; i < line.text.size(); ++i) {
            char font = FontAt(line, i);
            CellSize cell = cellOf(font);
            // Wraps before a character that would cross the right edge. The test of x keeps a cell
            // wider than the head from leaving an empty line before it: it is placed at 0 all the
            // same.
            if (x + cell.width > head.widthDots && x > 0) {
                laid.push_back(std::move(current));
                current = {};
                x = 0;
            }
            // The first character replaces the starting height, so a line begun in font A whose
            // characters are all in B gets the height of B. It also sets the height after a wrap,
            // where current starts from 0.
            if (current.characters.empty()) {
                current.height = cell.height;
            }
            current.height = std::max(current.height, cell.height);
            current.characters.push_back({line.text[i], fontOf(font), x});
            x += cell.width;
        }
        laid.push_back(std::move(current));
    }
    return laid;
}

void DrawGlyph(Raster &raster, const BitmapFont &font, std::uint8_t byte, unsigned x, unsigned top)
{
    const std::vector<std::uint8_t> *dots = font.Find(CodePointOf(byte));
    // A character that the font lacks leaves its cell blank; LayOut has already moved x past it.
    if (dots == nullptr) {
        return;
    }
    CellSize cell = font.Cell();
    for (unsigned row = 0; row < cell.height; ++row) {
        for (unsigned column = 0; column < cell.width; ++column) {
            // The dots lie row by row: with a cell 12 wide, row 2 and column 3 are at index 2 * 12
            // + 3 = 27.
            if ((*dots)[row * cell.width + column] != 0) {
                raster.Set(x + column, top + row);
            }
        }
    }
}

void DrawCutMark(Raster &raster, unsigned top)
{
    constexpr unsigned kDash = 8;
    constexpr unsigned kGap = 4;
    for (unsigned row = top + kCutMarkLine; row < top + kCutMarkLine + 2; ++row) {
        for (unsigned x = 0; x < raster.Width(); ++x) {
            // The pattern repeats every 12 dots: 0 to 7 are black and 8 to 11 stay white.
            if (x % (kDash + kGap) < kDash) {
                raster.Set(x, row);
            }
        }
    }
}

// The code point of a UTF-8 sequence of one character.
char32_t DecodeUtf8(const std::string &text)
{
    // The cast keeps bytes from 80h up from turning negative where char is signed.
    auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (text.size() == 1) {
        return byte(0);
    }
    if (text.size() == 2) {
        // The marker bits are masked off and the rest joined: C3h A9h gives 3 * 64 + 41 = 233,
        // which is E9h.
        return (byte(0) & 0x1Fu) << 6 | (byte(1) & 0x3Fu);
    }
    // Any other length is read as three bytes, so the text must not be empty.
    return (byte(0) & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
}

} // namespace

char32_t CodePointOf(std::uint8_t byte)
{
    // GlyphOf holds the table of code page 437; the byte 0xFF is no-break space.
    return DecodeUtf8(GlyphOf(byte));
}

Raster DrawPage(const Page &page, const PrintHead &head)
{
    Raster raster(head.widthDots);
    for (const LaidLine &line : LayOut(page, head)) {
        // Read before the rows are added, so top is the first row of the new line.
        unsigned top = raster.Height();
        raster.AddRows(line.height);
        for (const Placed &character : line.characters) {
            if (character.font == nullptr) {
                continue;
            }
            // Cells stand on the bottom of the line, so mixed fonts share a lower edge: a cell 17
            // high in a line of 24 starts 7 rows down.
            unsigned cellTop = top + line.height - character.font->Cell().height;
            DrawGlyph(raster, *character.font, character.byte, character.x, cellTop);
        }
    }
    // The cut mark is added even to a page without lines.
    unsigned top = raster.Height();
    raster.AddRows(kCutMarkRows);
    DrawCutMark(raster, top);
    return raster;
}

} // namespace quillor::sim
