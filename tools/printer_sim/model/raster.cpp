/*
 * Keeps the dots row after row in one vector, so dot (x, y) is at y * width + x.
 */
#include "raster.h"

namespace quillor::sim {

void Raster::AddRows(unsigned rows)
{
    m_height += rows;
    // With the width unchanged, growing the vector leaves earlier rows in place.
    m_dots.resize(static_cast<std::size_t>(m_width) * m_height, 0);
}

void Raster::Set(unsigned x, unsigned y)
{
    if (x < m_width && y < m_height) {
        m_dots[static_cast<std::size_t>(y) * m_width + x] = 1;
    }
}

bool Raster::IsBlack(unsigned x, unsigned y) const
{
    return x < m_width && y < m_height && m_dots[static_cast<std::size_t>(y) * m_width + x] != 0;
}

} // namespace quillor::sim
