// The waits of quillor.exe's ports, ended at once by a stop (Ctrl-C,
// Ctrl-Break, the console closing) as a signal ends a wait on Linux.
#pragma once

#include <windows.h>

namespace quillor::cli {

enum class WaitEnd { Ready, TimeUp, Stopped };

// Waits until handle is signalled (null: for nothing), waitMs pass, or a stop
// arrives, or has arrived before (the stop's event stays set). Inside a
// WaitsOutlastStop (stop_signals.h) it waits for handle alone, as on Linux,
// so that the command that leaves user setting mode still goes out.
WaitEnd WaitOrStop(HANDLE handle, DWORD waitMs);

} // namespace quillor::cli
