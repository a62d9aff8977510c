// Replacing the virtual printer's state file, one file for each platform
// (state_save_posix.cpp, state_save_win32.cpp): under a lock that savers of
// other processes wait for, through a temporary file, written through to the
// disk, so that a reader sees the old file or the new one and never half.
#pragma once

#include <string>

namespace quillor::sim {

// Replaces path with text. Returns an error text, empty on success.
std::string ReplaceStateFile(const std::string &path, const std::string &text);

} // namespace quillor::sim
