// libpng and zlib as tables of the functions the virtual printer's files use
// (pictures written as PNG, fonts read from gzip files). A program linked to
// the C library dynamically loads both only when it first needs them, so
// that the commands that write no picture and read no font never map them;
// a program linked statically as a whole holds them and fills the tables
// from its own functions.
#pragma once

#include <cstddef>
#include <string>

#include <png.h>
#include <zlib.h>

namespace quillor::sim {

struct PngFunctions {
    decltype(&png_create_write_struct) createWriteStruct;
    decltype(&png_create_info_struct) createInfoStruct;
    decltype(&png_destroy_write_struct) destroyWriteStruct;
    decltype(&png_set_longjmp_fn) setLongjmpFn;
    decltype(&png_set_write_fn) setWriteFn;
    decltype(&png_get_io_ptr) getIoPtr;
    decltype(&png_error) error;
    decltype(&png_set_IHDR) setIhdr;
    decltype(&png_set_pHYs) setPhys;
    decltype(&png_write_info) writeInfo;
    decltype(&png_write_image) writeImage;
    decltype(&png_write_end) writeEnd;
};

struct ZlibFunctions {
    decltype(&gzopen) open;
    decltype(&gzread) read;
    decltype(&gzerror) error;
    decltype(&gzclose) close;
};

// The tables, loaded once; nullptr with why in error (one line that names
// the missing library or function and what to install) when they cannot be.
const PngFunctions *Png(std::string &error);
const ZlibFunctions *Zlib(std::string &error);

// Fills slots with the functions names of the shared library soname, loading
// it (never unloaded) when needed. Returns an error text, empty on success.
// What Png and Zlib use on a dynamically linked program.
std::string LoadFunctions(const char *soname, const char *package, const char *const *names,
                          void **slots, std::size_t count);

} // namespace quillor::sim
