/*
 * Hands out libpng and zlib as tables of functions bound at link time. Png and Zlib cannot fail
 * here: they clear error and return a table that lives until the program ends, so the same callers
 * work unchanged with either way of filling the tables.
 */
#include "picture_libraries.h"

namespace quillor::sim {

// Linked in: nothing to load, nothing missing.
const PngFunctions *Png(std::string &error)
{
    // Positional initialisers: they must follow the member order of PngFunctions.
    static const PngFunctions table{png_create_write_struct,
                                    png_create_info_struct,
                                    png_destroy_write_struct,
                                    png_set_longjmp_fn,
                                    png_set_write_fn,
                                    png_get_io_ptr,
                                    png_error,
                                    png_set_IHDR,
                                    png_set_pHYs,
                                    png_write_info,
                                    png_write_image,
                                    png_write_end};
    error.clear();
    return &table;
}

const ZlibFunctions *Zlib(std::string &error)
{
    static const ZlibFunctions table{gzopen, gzread, gzerror, gzclose};
    error.clear();
    return &table;
}

// Fails for any soname and leaves slots untouched, so check the returned text before using them.
std::string LoadFunctions(const char *soname, const char *, const char *const *, void **,
                          std::size_t)
{
    return std::string(soname) + ": this program is linked statically and loads no library";
}

} // namespace quillor::sim
