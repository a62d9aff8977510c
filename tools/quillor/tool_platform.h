// What the quillor command needs of its platform beside its ports, one file
// for each: tool_platform_posix.cpp and, for Windows, tool_platform_win32.cpp
// with quillor_dll_win32.cpp.
#pragma once

#include <cstdio>
#include <ostream>
#include <string>

namespace quillor::cli {

// Sets the process up before the command runs: a write to a closed
// connection fails instead of ending the program, the network is ready, and
// Ctrl-C is handled.
void PrepareProcess();

// Makes the library's functions callable: on Windows Quillor.dll is loaded
// from the folder of quillor.exe. Returns an error text that says what to
// do, empty on success.
std::string LoadQuillorLibrary();

// Each printer being reached holds a descriptor: on Linux the soft limit
// (often 1024) is raised to the hard one so that fleet's --jobs is not cut
// short by it; Windows has no such limit.
void RaiseDescriptorLimit();

// Whether stream is an interactive terminal (a console on Windows).
bool IsTerminal(std::FILE *stream);

// The command "ports" of this platform: writes the printer ports that the
// computer has to out, as text or one JSON object, and returns the exit
// status. Null where the platform has no such listing.
using PortsCommand = int (*)(bool json, std::ostream &out, std::ostream &err);
PortsCommand PlatformPortsCommand();

} // namespace quillor::cli
