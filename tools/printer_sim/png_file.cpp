#include "png_file.h"

#include <csetjmp>
#include <new>
#include <cstdio>
#include <string>
#include <vector>

#include <png.h>

namespace quillor::sim {
namespace {

// libpng reports errors by longjmp; this frame holds only plain data, so no
// destructor is skipped. Returns false after an error of libpng.
// libpng's writes go into a string; a failed allocation becomes libpng's
// error, outside the handler, so that no exception crosses libpng.
void Append(png_structp png, png_bytep data, png_size_t length)
{
    auto *out = static_cast<std::string *>(png_get_io_ptr(png));
    bool failed = false;
    try {
        out->append(reinterpret_cast<const char *>(data), length);
    } catch (const std::bad_alloc &) {
        failed = true;
    }
    if (failed) {
        png_error(png, "out of memory");
    }
}

void Flush(png_structp) {}

bool Encode(std::string &out, unsigned width, unsigned height, png_bytepp rows, char *message,
            std::size_t capacity)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        std::snprintf(message, capacity, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(message, capacity, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::snprintf(message, capacity, "libpng failed to encode it");
        return false;
    }
    png_set_write_fn(png, &out, Append, Flush);
    png_set_IHDR(png, info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // 203 dots per inch is 7992 dots per metre.
    png_set_pHYs(png, info, 7992, 7992, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

std::string WritePng(const std::string &path, const Raster &raster,
                     const tools::OutputOptions &options)
{
    if (raster.Width() == 0 || raster.Height() == 0) {
        return path + ": an empty picture is not written";
    }
    // One bit per dot, the leftmost in the high bit; 1 is white.
    std::size_t rowBytes = (raster.Width() + 7) / 8;
    std::vector<png_byte> packed(rowBytes * raster.Height(), 0xFF);
    std::vector<png_bytep> rows(raster.Height());
    for (unsigned y = 0; y < raster.Height(); ++y) {
        rows[y] = &packed[y * rowBytes];
        for (unsigned x = 0; x < raster.Width(); ++x) {
            if (raster.IsBlack(x, y)) {
                rows[y][x / 8] = static_cast<png_byte>(rows[y][x / 8] & ~(0x80u >> (x % 8)));
            }
        }
    }
    std::string png;
    char message[128] = "";
    if (!Encode(png, raster.Width(), raster.Height(), rows.data(), message, sizeof message)) {
        return path + ": cannot be written: " + message;
    }
    return tools::WriteOutputFile(path, png, options);
}

} // namespace quillor::sim
