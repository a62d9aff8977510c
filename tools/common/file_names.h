// File names as the tools carry them: UTF-8 text on every platform, as the
// command line gave them (quillor.exe takes its arguments as UTF-16 and
// converts them). A name given to std::filesystem goes through these, so that
// on Windows a name in any script reaches the wide (UTF-16) API; the files
// themselves are opened by file_system.h.
#pragma once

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

} // namespace quillor::tools
