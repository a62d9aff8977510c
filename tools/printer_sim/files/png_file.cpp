#include "png_file.h"

#include <csetjmp>
#include <new>
#include <cstdio>
#include <string>
#include <vector>

#include "picture_libraries.h"

namespace quillor::sim {
namespace {

// libpng's functions, for its callbacks: loaded by WritePng before any.
const PngFunctions &LoadedPng()
{
    std::string unused;
    return *Png(unused);
}

// libpng reports errors by longjmp; this frame holds only plain data, so no
// destructor is skipped. Returns false after an error of libpng.
// libpng's writes go into a string; a failed allocation becomes libpng's
// error, outside the handler, so that no exception crosses libpng.
void Append(png_structp png, png_bytep data, png_size_t length)
{
    auto *out = static_cast<std::string *>(LoadedPng().getIoPtr(png));
    bool failed = false;
    try {
        out->append(reinterpret_cast<const char *>(data), length);
    } catch (const std::bad_alloc &) {
        failed = true;
    }
    if (failed) {
        LoadedPng().error(png, "out of memory");
    }
}

void Flush(png_structp) {}

bool Encode(const PngFunctions &libpng, std::string &out, unsigned width, unsigned height,
            png_bytepp rows, char *message, std::size_t capacity)
{
    png_structp png = libpng.createWriteStruct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        std::snprintf(message, capacity, "out of memory");
        return false;
    }
    png_infop info = libpng.createInfoStruct(png);
    if (info == nullptr) {
        libpng.destroyWriteStruct(&png, nullptr);
        std::snprintf(message, capacity, "out of memory");
        return false;
    }
    // No jump buffer when the loaded libpng's differs from its header's.
    std::jmp_buf *jump = libpng.setLongjmpFn(png, std::longjmp, sizeof(std::jmp_buf));
    if (jump == nullptr) {
        libpng.destroyWriteStruct(&png, &info);
        std::snprintf(message, capacity, "the installed libpng does not match this program's");
        return false;
    }
    if (setjmp(*jump)) {
        libpng.destroyWriteStruct(&png, &info);
        std::snprintf(message, capacity, "libpng failed to encode it");
        return false;
    }
    libpng.setWriteFn(png, &out, Append, Flush);
    libpng.setIhdr(png, info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                   PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // 203 dots per inch is 7992 dots per metre.
    libpng.setPhys(png, info, 7992, 7992, PNG_RESOLUTION_METER);
    libpng.writeInfo(png, info);
    libpng.writeImage(png, rows);
    libpng.writeEnd(png, info);
    libpng.destroyWriteStruct(&png, &info);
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
    std::string missing;
    const PngFunctions *libpng = Png(missing);
    if (libpng == nullptr) {
        return path + ": cannot be written: " + missing;
    }
    std::string png;
    char message[128] = "";
    if (!Encode(*libpng, png, raster.Width(), raster.Height(), rows.data(), message,
                sizeof message)) {
        return path + ": cannot be written: " + message;
    }
    return tools::WriteOutputFile(path, png, options);
}

} // namespace quillor::sim
