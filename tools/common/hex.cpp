/*
 * Turns bytes into upper-case hexadecimal pairs parted by spaces, either as one text or cut into
 * rows by formatting each slice on its own.
 */
#include "hex.h"

namespace quillor::tools {

std::string Hex(const std::uint8_t *data, std::size_t length)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(length * 3);
    for (std::size_t i = 0; i < length; ++i) {
        if (i > 0) {
            text += ' ';
        }
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 0x0F];
    }
    return text;
}

std::vector<std::string> HexLines(const std::uint8_t *data, std::size_t length, std::size_t perLine)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < length; at += perLine) {
        // The last row takes what is left: 7 bytes at 3 per row give 3, 3 and 1.
        std::size_t n = length - at < perLine ? length - at : perLine;
        lines.push_back(Hex(data + at, n));
    }
    return lines;
}

} // namespace quillor::tools
