#include "escape.h"

#include <cstdint>
#include <cstdio>

namespace quillor::tools {
namespace {

// The length of the valid UTF-8 sequence that starts at text[at], or 0 when
// none starts there (a stray continuation byte, an overlong form, a surrogate,
// a code point above 10FFFFh, a cut sequence).
std::size_t Utf8Length(const std::string &text, std::size_t at)
{
    auto byte = [&text](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    std::uint8_t lead = byte(at);
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    std::uint32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        minimum = 0x80;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        minimum = 0x800;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        minimum = 0x10000;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0u) != 0x80u) {
            return 0;
        }
        code = (code << 6) | (byte(at + i) & 0x3Fu);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

void AppendEscaped(std::string &out, std::uint8_t byte)
{
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", byte);
    out += hex;
}

} // namespace

std::string EscapeText(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        auto byte = static_cast<std::uint8_t>(text[at]);
        if (byte >= 0x20 && byte < 0x7F) {
            out += static_cast<char>(byte);
            ++at;
            continue;
        }
        std::size_t length = byte >= 0x80 ? Utf8Length(text, at) : 0;
        if (length > 0) {
            out.append(text, at, length);
            at += length;
        } else {
            AppendEscaped(out, byte);
            ++at;
        }
    }
    return out;
}

std::string Shorten(const std::string &text, std::size_t limit)
{
    if (text.size() <= limit) {
        return text;
    }
    std::size_t end = limit;
    // Not in the middle of a UTF-8 sequence.
    while (end > 0 && (static_cast<std::uint8_t>(text[end]) & 0xC0u) == 0x80u) {
        --end;
    }
    return text.substr(0, end) + "...";
}

} // namespace quillor::tools
