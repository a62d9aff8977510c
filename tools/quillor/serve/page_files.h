// The files of the page that quillor serve answers (GET / and the files it
// loads), built into the binary from tools/quillor/serve/page/ by
// cmake/QuillorEmbedPage.cmake: every file of that folder, under its path there.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quillor::cli {

struct PageFile {
    const char *path; // "/index.html", "/app/main.js"
    const unsigned char *bytes;
    std::size_t size;
};

const std::vector<PageFile> &PageFiles();

// The file that a GET of path answers ("/" is "/index.html"); null when the
// page has none.
const PageFile *FindPageFile(const std::string &path);

// The Content-Type of a file of the page, from its extension.
std::string PageContentType(const std::string &path);

} // namespace quillor::cli
