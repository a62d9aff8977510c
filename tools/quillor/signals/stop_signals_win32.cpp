// Stopping quillor.exe as the Linux command is stopped: a console control
// handler records Ctrl-C and Ctrl-Break as SIGINT, and the console closing,
// the user logging off or Windows shutting down as SIGTERM, and sets an event
// that ends the port's wait under way (stop_wait_win32.h); the port then
// refuses further calls (guarded_port.h) and the command exits 130 or 143.
#include <csignal>
#include <string>

#include <windows.h>

#include "stop_signals.h"
#include "stop_wait_win32.h"

namespace quillor::cli {
namespace {

// Written by the handler's thread, read by the command's.
volatile LONG g_stopSignal = 0;
// Set by the handler, never reset: made before the handler is installed.
HANDLE g_stopEvent = nullptr;

BOOL WINAPI RecordStop(DWORD event)
{
    LONG signal = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
    InterlockedCompareExchange(&g_stopSignal, signal, 0);
    if (g_stopEvent != nullptr) {
        SetEvent(g_stopEvent);
    }
    // Handled: the command ends by itself (for a closing console, within the
    // seconds that Windows gives it).
    return TRUE;
}

} // namespace

void CatchStopSignals()
{
    if (g_stopEvent == nullptr) {
        g_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    SetConsoleCtrlHandler(RecordStop, TRUE);
}

int StopSignal() { return static_cast<int>(InterlockedCompareExchange(&g_stopSignal, 0, 0)); }

WaitEnd WaitOrStop(HANDLE handle, DWORD waitMs)
{
    HANDLE waits[2];
    DWORD count = 0;
    if (handle != nullptr) {
        waits[count++] = handle;
    }
    const bool stoppable = g_stopEvent != nullptr && WaitsOutlastStop::StopEndsWaits();
    if (stoppable) {
        waits[count++] = g_stopEvent;
    }
    if (count == 0) {
        Sleep(waitMs);
        return WaitEnd::TimeUp;
    }
    DWORD woke = WaitForMultipleObjects(count, waits, FALSE, waitMs);
    if (woke == WAIT_TIMEOUT) {
        return WaitEnd::TimeUp;
    }
    if (stoppable && woke == WAIT_OBJECT_0 + count - 1) {
        return WaitEnd::Stopped;
    }
    // A failed wait counts as ready: the transfer then reports what failed.
    return WaitEnd::Ready;
}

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
