// The virtual printer's server: one event loop (epoll) that serves every
// printer of the process, the single one and each of a fleet alike, with no
// thread per printer. It owns the start and the end of every connection; the
// rules of a connection are its stream front's (stream_front.h).
//
// Each printer serves one host at a time, as a real one does. A host that
// comes while another is served is accepted and waits, held unread, up to
// ServingOptions::maxWaiting of them, each logged ("waits"); its turn comes
// when the served host's connection ends (the hold limit ends a connection
// that has lasted too long as soon as a host waits). A host beyond those is
// accepted and closed at once, logged ("turned away"), so that it sees at
// once that the printer closed the connection rather than waiting for
// replies that would not come. A printer needs one descriptor for its
// listening socket and one per connection while the connection lasts; when
// the process has none left, new connections wait in the listening queue
// until one ends, and the log says so.
#pragma once

#include <string>
#include <vector>

#include "server_log.h"
#include "stream_front.h"
#include "virtual_printer.h"

namespace quillor::sim {

// One printer of the loop and where hosts reach it; nothing of it is owned.
struct ServedPrinter {
    VirtualPrinter *printer = nullptr;
    ServerLog *log = nullptr;
    int listenFd = -1; // TCP: its listening socket, non-blocking
    // Or the master side of a pseudo-terminal, served as one connection for
    // as long as the server runs.
    int terminalFd = -1;
    std::string terminalPath;
    // TCP: the connections accepted come with TCP_NODELAY already.
    bool acceptsNoDelay = false;
};

struct ServingOptions {
    // The TCP connections' idle timeout and hold limit; a terminal has
    // neither.
    StreamOptions stream;
    int stopFd = -1; // readable when the server is to stop
    // Hosts held waiting for each printer beside the one served.
    unsigned maxWaiting = 4;
    // How long a terminal's printer stays deaf after the drop fault, as a
    // printer that restarts: a terminal cannot be closed and opened again
    // under its path.
    int terminalRestartMs = 500;
    // Event loops, each serving its share of the printers on a thread of
    // its own (1: the calling thread only).
    unsigned loops = 1;
};

// Serves the printers until stopFd becomes readable. Every stream is flushed
// before each wait, so that batched logs (server_log.h) are written a round
// of events at a time. Returns the exit
// status: 0 when stopped, 1 when serving failed (a terminal's read or write,
// or a listening socket that no longer accepts), after logging why.
int ServePrinters(const std::vector<ServedPrinter> &printers, const ServingOptions &options);

} // namespace quillor::sim
