// A PNG file decoded through libpng's simplified reader, to look at pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillor::test {

struct GrayPicture {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint8_t> pixels; // row by row, 0 black to 255 white

    bool IsBlack(unsigned x, unsigned y) const { return pixels.at(y * width + x) < 128; }
};

// Returns an error text, empty on success.
std::string DecodePng(const std::string &path, GrayPicture &picture);

// FNV-1a of the size and every pixel: a fingerprint of the whole picture.
std::uint64_t PictureChecksum(const GrayPicture &picture);

} // namespace quillor::test
