// A bitmap font fitted to a printer's character cell: for each Unicode code
// point that it has, the cell's dots, the glyph already placed in the cell.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace quillor::sim {

struct CellSize {
    unsigned width = 0;
    unsigned height = 0;
};

class BitmapFont {
public:
    explicit BitmapFont(CellSize cell = {}) : m_cell(cell) {}

    CellSize Cell() const { return m_cell; }

    // dots: cell width times cell height, row by row, 1 for black.
    void Add(char32_t codePoint, std::vector<std::uint8_t> dots);

    // The cell's dots of the code point, or null when the font lacks it.
    const std::vector<std::uint8_t> *Find(char32_t codePoint) const;

    std::size_t Size() const { return m_glyphs.size(); }

private:
    CellSize m_cell;
    std::map<char32_t, std::vector<std::uint8_t>> m_glyphs;
};

} // namespace quillor::sim
