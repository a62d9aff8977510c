// Hexadecimal text of bytes, for traces and logs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillor::tools {

// "1D 28 45 02 00 06 6F"; an empty string for no bytes.
std::string Hex(const std::uint8_t *data, std::size_t length);
inline std::string Hex(const std::vector<std::uint8_t> &bytes)
{
    return Hex(bytes.data(), bytes.size());
}

// The same, cut into lines of at most perLine bytes, each line prefixed.
std::vector<std::string> HexLines(const std::uint8_t *data, std::size_t length,
                                  std::size_t perLine);

} // namespace quillor::tools
