// Building reply bytes for the parser tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace quillor::test {

using Bytes = std::vector<std::uint8_t>;

// A piece of a reply: raw bytes or ASCII text such as the digits of a number.
struct Piece {
    Piece(std::initializer_list<std::uint8_t> raw) : bytes(raw) {}
    Piece(Bytes raw) : bytes(std::move(raw)) {}
    Piece(const char *text) : bytes(text, text + std::char_traits<char>::length(text)) {}
    Bytes bytes;
};

inline Bytes Cat(std::initializer_list<Piece> pieces)
{
    Bytes all;
    for (const Piece &piece : pieces) {
        all.insert(all.end(), piece.bytes.begin(), piece.bytes.end());
    }
    return all;
}

// 37 27 <setting> 1F <value> 00.
inline Bytes ValueReply(const char *setting, const char *value)
{
    return Cat({{0x37, 0x27}, setting, {0x1F}, value, {0x00}});
}

// The count of bytes, as the parsers take it.
inline std::int32_t CountOf(const Bytes &bytes) { return static_cast<std::int32_t>(bytes.size()); }

} // namespace quillor::test
