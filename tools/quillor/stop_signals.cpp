#include "stop_signals.h"

#include <csignal>

namespace quillor::cli {
namespace {

volatile std::sig_atomic_t g_stopSignal = 0;

void RecordStop(int signal)
{
    if (g_stopSignal == 0) {
        g_stopSignal = signal;
    }
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

} // namespace

void CatchStopSignals()
{
    struct sigaction action = {};
    action.sa_handler = RecordStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigset_t stops;
    sigemptyset(&stops);
    for (int signal : kStopSignals) {
        sigaction(signal, &action, nullptr);
        sigaddset(&stops, signal);
    }
    // A parent may have blocked them (so that one sent while quillor
    // started waits): the one that waits is handled now, and every later one.
    sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

int StopSignal() { return g_stopSignal; }

std::string SignalName(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal " + std::to_string(signal);
    }
}

} // namespace quillor::cli
