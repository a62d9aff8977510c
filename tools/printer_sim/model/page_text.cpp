/*
 * Turns a page's printed bytes into UTF-8 text, one text line per printed line. PageText walks the
 * lines and GlyphOf picks the glyph of each byte, so the fonts play no part here.
 */
#include "page.h"

namespace quillor::sim {
namespace {

// Code page 437 glyphs of the bytes 7Fh to FFh, in UTF-8.
const char *const kHighGlyphs[129] = {
    "⌂", "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å", "É", "æ",
    "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ", "á", "í", "ó", "ú", "ñ",
    "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»", "░", "▒", "▓", "│", "┤", "╡", "╢", "╖",
    "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐", "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩",
    "╦", "╠", "═", "╬", "╧", "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌",
    "▐", "▀", "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩", "≡",
    "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", " ",
};

} // namespace

std::string GlyphOf(std::uint8_t byte)
{
    if (byte >= 0x20 && byte < 0x7F) {
        return std::string(1, static_cast<char>(byte));
    }
    // The table begins at 7Fh: 80h reads entry 1, Ç, and FFh reads the last, entry 128.
    if (byte >= 0x7F) {
        return kHighGlyphs[byte - 0x7F];
    }
    // Bytes below 20h show as a question mark, so the text keeps one glyph for each byte printed.
    return "?";
}

std::string PageText(const Page &page)
{
    std::string text;
    for (const PrintedLine &line : page.lines) {
        for (std::uint8_t byte : line.text) {
            text += GlyphOf(byte);
        }
        text += '\n';
    }
    return text;
}

} // namespace quillor::sim
