/*
 * Decodes a PNG into one gray byte per pixel and folds a picture into a 64-bit hash, so that
 * single pixels can be looked at or whole pictures compared by one number.
 */
#include "png_decode.h"

#include <png.h>

namespace quillor::test {

std::string DecodePng(const std::string &path, GrayPicture &picture)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return path + ": " + image.message;
    }
    // Set before the buffer is sized: PNG_IMAGE_SIZE depends on the format, and libpng converts
    // other color types to it.
    image.format = PNG_FORMAT_GRAY;
    picture.width = image.width;
    picture.height = image.height;
    picture.pixels.assign(PNG_IMAGE_SIZE(image), 0);
    if (png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr) == 0) {
        std::string message = image.message;
        png_image_free(&image);
        return path + ": " + message;
    }
    return {};
}

std::uint64_t PictureChecksum(const GrayPicture &picture)
{
    std::uint64_t hash = 14695981039346656037ull;
    auto mix = [&hash](std::uint8_t byte) {
        hash ^= byte;
        hash *= 1099511628211ull;
    };
    // The size goes in too, so that a white 2x8 picture hashes differently from a white 4x4 one.
    for (unsigned value : {picture.width, picture.height}) {
        for (int shift = 0; shift < 32; shift += 8) {
            mix(static_cast<std::uint8_t>(value >> shift));
        }
    }
    for (std::uint8_t pixel : picture.pixels) {
        mix(pixel);
    }
    return hash;
}

} // namespace quillor::test
