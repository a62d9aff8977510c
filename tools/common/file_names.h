// File names as the tools carry them: UTF-8 text on every platform, as the
// command line gave them (quillor.exe takes its arguments as UTF-16 and
// converts them). Every file that the tools open is opened through these, so
// that on Windows a name in any script reaches the wide (UTF-16) API.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace quillor::tools {

// The path of a UTF-8 name, for std::filesystem and the file streams.
inline std::filesystem::path PathFromUtf8(const std::string &name)
{
    return std::filesystem::u8path(name);
}

// The name of a path as UTF-8 text.
inline std::string Utf8FromPath(const std::filesystem::path &path) { return path.u8string(); }

// std::fopen of a UTF-8 name (file_names_posix.cpp, file_names_win32.cpp).
std::FILE *OpenFile(const std::string &name, const char *mode);

} // namespace quillor::tools
