/*
 * Finds the page's built-in files by comparing strings alone: a request path must equal a stored
 * path exactly, and the content type follows from how the path ends.
 */
#include "page_files.h"

namespace quillor::cli {

const PageFile *FindPageFile(const std::string &path)
{
    const std::string wanted = path == "/" ? "/index.html" : path;
    for (const PageFile &file : PageFiles()) {
        if (wanted == file.path) {
            return &file;
        }
    }
    return nullptr;
}

std::string PageContentType(const std::string &path)
{
    static const std::pair<const char *, const char *> kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
    };
    for (const auto &[extension, type] : kTypes) {
        const std::string end = extension;
        // The size test keeps the subtraction from wrapping on a path shorter than the extension.
        // For /app/main.js, 12 characters long, .js is compared from position 9.
        if (path.size() >= end.size() &&
            path.compare(path.size() - end.size(), end.size(), end) == 0) {
            return type;
        }
    }
    return "application/octet-stream";
}

} // namespace quillor::cli
