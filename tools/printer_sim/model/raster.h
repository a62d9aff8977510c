// A picture of dots as a thermal print head burns them: each dot black or
// white, rows added as the paper advances.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillor::sim {

class Raster {
public:
    explicit Raster(unsigned width = 0) : m_width(width) {}

    unsigned Width() const { return m_width; }
    unsigned Height() const { return m_height; }

    // Adds rows of white dots at the bottom.
    void AddRows(unsigned rows);

    // Dots outside the raster are ignored by Set and read as white by IsBlack.
    void Set(unsigned x, unsigned y);
    bool IsBlack(unsigned x, unsigned y) const;

private:
    unsigned m_width;
    unsigned m_height = 0;
    std::vector<std::uint8_t> m_dots; // row by row, 1 for black
};

} // namespace quillor::sim
