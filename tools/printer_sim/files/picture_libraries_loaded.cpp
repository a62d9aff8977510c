/*
 * Opens libpng and zlib at run time and hands out their functions as tables. Png and Zlib each
 * give Load a list of symbol names; Load has LoadFunctions resolve them into an array of pointers
 * and copies that array over the table. The result, table or error text, stays in a function-local
 * static, so the first call decides for the rest of the process and a failure is not tried again.
 */
#include <dlfcn.h>

#include <cstring>

#include "picture_libraries.h"

namespace quillor::sim {
namespace {

// A table and why it could not be filled; every slot is a function pointer
// of the same size as the void * that dlsym gives.
template <typename Table> struct Loaded {
    Table table{};
    std::string error;
};

template <typename Table>
Loaded<Table> Load(const char *soname, const char *package, const char *const *names,
                   std::size_t count)
{
    static_assert(sizeof(Table) % sizeof(void *) == 0, "a table holds only function pointers");
    Loaded<Table> loaded;
    // One slot for each member of Table; count must not be larger, or LoadFunctions would write
    // past the end.
    void *slots[sizeof(Table) / sizeof(void *)] = {};
    loaded.error = LoadFunctions(soname, package, names, slots, count);
    if (loaded.error.empty()) {
        // Copied as bytes, so names[i] lands in the i-th member. After a failure the table stays
        // all null, even if some slots were filled.
        std::memcpy(&loaded.table, slots, sizeof slots);
    }
    return loaded;
}

} // namespace

std::string LoadFunctions(const char *soname, const char *package, const char *const *names,
                          void **slots, std::size_t count)
{
    // RTLD_NOW resolves the library's own undefined functions here, so a broken dependency becomes
    // an error text now instead of ending the program at a later call.
    void *library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char *why = dlerror();
        return std::string(why != nullptr ? why : soname) + " (install " + package + ")";
    }
    for (std::size_t i = 0; i < count; ++i) {
        slots[i] = dlsym(library, names[i]);
        if (slots[i] == nullptr) {
            return std::string(soname) + " has no " + names[i] + " (install " + package +
                   " of version 1.6 or later)";
        }
    }
    return "";
}

// In the order of the tables' members.
const PngFunctions *Png(std::string &error)
{
    static const char *const names[] = {"png_create_write_struct",
                                        "png_create_info_struct",
                                        "png_destroy_write_struct",
                                        "png_set_longjmp_fn",
                                        "png_set_write_fn",
                                        "png_get_io_ptr",
                                        "png_error",
                                        "png_set_IHDR",
                                        "png_set_pHYs",
                                        "png_write_info",
                                        "png_write_image",
                                        "png_write_end"};
    // Catches a missing or extra name, but not two in the wrong order: those would compile and
    // call the wrong function.
    static_assert(sizeof names / sizeof *names == sizeof(PngFunctions) / sizeof(void *));
    static const Loaded<PngFunctions> loaded =
        Load<PngFunctions>("libpng16.so.16", "libpng16-16", names, sizeof names / sizeof *names);
    error = loaded.error;
    return error.empty() ? &loaded.table : nullptr;
}

const ZlibFunctions *Zlib(std::string &error)
{
    static const char *const names[] = {"gzopen", "gzread", "gzerror", "gzclose"};
    static_assert(sizeof names / sizeof *names == sizeof(ZlibFunctions) / sizeof(void *));
    static const Loaded<ZlibFunctions> loaded =
        Load<ZlibFunctions>("libz.so.1", "zlib1g", names, sizeof names / sizeof *names);
    error = loaded.error;
    return error.empty() ? &loaded.table : nullptr;
}

} // namespace quillor::sim
