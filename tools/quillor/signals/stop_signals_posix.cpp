#include "stop_signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>

#include <pthread.h>

#include "stop_wait_posix.h"

namespace quillor::cli {
namespace {

// Read by every thread (a fleet's workers too) while the handler may write
// it on another: an atomic, lock-free and so safe in a signal handler.
std::atomic<int> g_stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler needs a lock-free atomic");

void RecordStop(int signal)
{
    const int saved = errno; // nothing here sets it; kept for the interrupted code all the same
    int none = 0;
    g_stopSignal.compare_exchange_strong(none, signal);
    errno = saved;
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

int StopSignal() { return g_stopSignal.load(); }

int PollOrStop(pollfd *fds, nfds_t count, int timeoutMs)
{
    sigset_t stops;
    sigset_t unblocked;
    sigemptyset(&stops);
    for (int signal : kStopSignals) {
        sigaddset(&stops, signal);
    }
    if (!WaitsOutlastStop::StopEndsWaits() || pthread_sigmask(SIG_BLOCK, &stops, &unblocked) != 0) {
        return poll(fds, count, timeoutMs);
    }
    int ready = -1;
    if (StopSignal() != 0) {
        errno = EINTR;
    } else {
        const timespec wait = {timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
        ready = ppoll(fds, count, timeoutMs < 0 ? nullptr : &wait, &unblocked);
    }
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &unblocked, nullptr);
    errno = error;
    return ready;
}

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
