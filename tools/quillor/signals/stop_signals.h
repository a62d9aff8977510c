// SIGINT, SIGTERM and SIGHUP while quillor runs: the handler only records the
// signal; the port then refuses further calls (see guarded_port.h), the
// operation ends, and the command says so and exits 128 + the signal's number.
#pragma once

#include <string>

namespace quillor::cli {

// Installs the handlers (without SA_RESTART, so that a wait is interrupted)
// and unblocks the signals, so that one that waited blocked since before the
// start is recorded at once. quillor calls it before main
// (stop_signals_at_start.cpp).
void CatchStopSignals();

// The first stop signal that arrived, 0 when none did.
int StopSignal();

// "SIGINT", "SIGTERM", "SIGHUP".
std::string SignalName(int signal);

// The exit status after a signal, as a shell reports it: 130, 143, 129.
inline int SignalExitStatus(int signal) { return 128 + signal; }

// A stop ends every wait of a port at once, one that came just before the
// wait began too; while a WaitsOutlastStop lives on a thread, that thread's
// waits go on as if no stop had come, so that after a stop the command that
// leaves user setting mode still goes out (a further signal still ends them
// on Linux).
class WaitsOutlastStop {
public:
    WaitsOutlastStop() { ++t_depth; }
    ~WaitsOutlastStop() { --t_depth; }
    WaitsOutlastStop(const WaitsOutlastStop &) = delete;
    WaitsOutlastStop &operator=(const WaitsOutlastStop &) = delete;

    // Whether a stop ends this thread's waits now.
    static bool StopEndsWaits() { return t_depth == 0; }

private:
    static inline thread_local int t_depth = 0;
};

} // namespace quillor::cli
