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

} // namespace quillor::cli
