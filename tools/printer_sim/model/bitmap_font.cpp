/*
 * Keeps glyph dots in a map by code point, where adding a code point again replaces its earlier
 * dots.
 */
#include "bitmap_font.h"

#include <utility>

namespace quillor::sim {

void BitmapFont::Add(char32_t codePoint, std::vector<std::uint8_t> dots)
{
    m_glyphs[codePoint] = std::move(dots);
}

const std::vector<std::uint8_t> *BitmapFont::Find(char32_t codePoint) const
{
    auto found = m_glyphs.find(codePoint);
    return found != m_glyphs.end() ? &found->second : nullptr;
}

} // namespace quillor::sim
