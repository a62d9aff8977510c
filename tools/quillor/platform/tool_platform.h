// What the quillor command needs of its platform beside its ports, one file
// for each: tool_platform_posix.cpp and, for Windows, tool_platform_win32.cpp
// with quillor_dll_win32.cpp.
#pragma once

#include <cstdio>
#include <ostream>
#include <string>
#include <thread>

namespace quillor::cli {

// Sets the process up before the command runs: a write to a closed
// connection fails instead of ending the program, the network is ready.
// Ctrl-C is stop_signals.h's.
void PrepareProcess();

// Makes the library's functions callable: on Windows Quillor.dll is loaded
// from the folder of quillor.exe. Returns an error text that says what to
// do, empty on success.
std::string LoadQuillorLibrary();

// Each printer being reached holds a descriptor: on Linux the soft limit
// (often 1024) is raised to the hard one so that fleet's --jobs is not cut
// short by it. Returns the limit and how many descriptors are open now;
// limit is -1 where there is none (Windows).
struct DescriptorRoom {
    long limit = -1;
    long open = 0;
};
DescriptorRoom RaiseDescriptorLimit();

// Ends the wait (a poll, a read) that thread is blocked in, if any, after a
// stop signal has arrived, so that a fleet's workers stop at once rather than
// at their next timeout. On Windows it does nothing: every wait of a port
// also waits for the stop's event, which wakes them all.
void WakeFromWait(std::thread &thread);

// Whether stream is an interactive terminal (a console on Windows).
bool IsTerminal(std::FILE *stream);

// The command "ports" of this platform: what --help says of it, and the
// listing of the ports where a printer may be, written to out as text or one
// JSON object; returns the exit status.
const char *PortsCommandHelp();
const char *PortsCommandFooter();
int RunPortsOfThisMachine(bool json, std::ostream &out, std::ostream &err);

// Ends the process with a message on stderr and exit status 1 once totalMs
// have passed, whatever it is doing then: the backstop of --deadline.
void ArmDeadlineBackstop(const std::string &message, long totalMs);

} // namespace quillor::cli
