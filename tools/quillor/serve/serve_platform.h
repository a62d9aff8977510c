// What quillor serve needs of its platform, one file for each:
// serve_platform_posix.cpp and serve_platform_win32.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace quillor::cli {

// Fills buffer with random bytes from the system (getrandom;
// BCryptGenRandom). Returns an error text, empty on success.
std::string SystemRandom(std::uint8_t *buffer, std::size_t size);

// The options of the listening socket: the address may be taken again at
// once after a run, and no other socket may share it (no SO_REUSEPORT on
// Linux; SO_EXCLUSIVEADDRUSE on Windows).
void SetListenSocketOptions(std::uintptr_t socket);

// Ends the reading side of a connection, so that a client that sends its
// request too slowly is cut off; what is being written goes on.
void EndReading(std::uintptr_t socket);

// Writes text into a new file that only this user may read, in a folder
// only this user may enter, and opens it in the user's browser (xdg-open;
// the shell's "open" on Windows), with nothing of text on any command line.
// Returns an error text, empty on success; path is the file written (the
// service removes it, and its folder, when it ends).
std::string OpenInBrowser(const std::string &text, std::string &path);

// A new file for the trace of one operation, that only this user may read
// and that is gone once closed; null when none can be made.
std::FILE *OpenScratchFile();

// A new folder that only this user may enter, for the pictures of the
// virtual printer's pages; empty where quillor draws none (Windows).
std::string MakePictureFolder();
// Removes a file that the service wrote there, and the folder itself.
void RemoveServiceFile(const std::string &path);
void RemoveServiceFolder(const std::string &path);

// Removes the file that OpenInBrowser wrote, and its folder.
void RemoveBrowserFile(const std::string &path);

} // namespace quillor::cli
