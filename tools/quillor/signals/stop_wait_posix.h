// The waits of quillor's ports on Linux and other POSIX systems, ended by a
// stop signal as stop_signals.h says.
#pragma once

#include <poll.h>

namespace quillor::cli {

// poll, which a stop signal ends with -1 and EINTR: one that arrives during
// the wait, and one that arrived before it began (the stop signals are
// blocked from the look at the stop until ppoll unblocks them, so none falls
// between the two). Inside a WaitsOutlastStop, plain poll.
int PollOrStop(pollfd *fds, nfds_t count, int timeoutMs);

} // namespace quillor::cli
