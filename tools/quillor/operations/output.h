// The end of every run of the quillor command: what it wrote on stdout and
// stderr is checked (a full disk, a closed pipe), so that a lost answer is
// never an exit status of 0.
#pragma once

#include <string>

namespace quillor::cli {

// Records why a write to stdout failed (errno), for FinishOutput's message:
// the error of a failed flush is gone by the time the output is closed.
void NoteOutputError(int error);

// Flushes and closes stdout and flushes stderr. When stdout failed, says so
// on stderr in one line ("no space left on the output (stdout)"); returns the
// exit status: status, or 1 instead of 0 when an output failed. A closed pipe
// (a reader that has gone, as head does) is said nothing of and gives 141,
// the status of a program that SIGPIPE ends. command names the command in
// the message (may be empty).
int FinishOutput(const std::string &command, int status);

} // namespace quillor::cli
