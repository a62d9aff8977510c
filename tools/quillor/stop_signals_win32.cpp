// Stopping quillor.exe as the Linux command is stopped: a console control
// handler records Ctrl-C and Ctrl-Break as SIGINT, and the console closing,
// the user logging off or Windows shutting down as SIGTERM; the port then
// refuses further calls (guarded_port.h) and the command exits 130 or 143.
#include <csignal>
#include <string>

#include <windows.h>

#include "stop_signals.h"

namespace quillor::cli {
namespace {

// Written by the handler's thread, read by the command's.
volatile LONG g_stopSignal = 0;

BOOL WINAPI RecordStop(DWORD event)
{
    LONG signal = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
    InterlockedCompareExchange(&g_stopSignal, signal, 0);
    // Handled: the command ends by itself (for a closing console, within the
    // seconds that Windows gives it).
    return TRUE;
}

} // namespace

void CatchStopSignals() { SetConsoleCtrlHandler(RecordStop, TRUE); }

int StopSignal() { return static_cast<int>(InterlockedCompareExchange(&g_stopSignal, 0, 0)); }

std::string SignalName(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "signal " + std::to_string(signal);
    }
}

} // namespace quillor::cli
