// The virtual printer behind a byte stream: a TCP connection or the master
// side of a pseudo-terminal. Reads what the host writes, hands it to the
// printer, writes the printer's replies back.
//
// Busy answers and partial writes become what they are on a stream: a printer
// that takes no data for a while, and a printer that takes its input in small
// pieces.
#pragma once

#include <string>

#include "virtual_printer.h"

namespace quillor::sim {

enum class StreamEnd {
    HostClosed,  // the host closed its end
    Dropped,     // the drop fault fired
    Idle,        // no byte for the idle timeout
    Stopped,     // the stop descriptor became readable
    HeldTooLong, // held the printer past the hold limit while another host waited
    Failed,      // a read or write failed; see the error text
};

const char *StreamEndText(StreamEnd end);

struct StreamOptions {
    // No byte from the host for this long ends the connection, so that one
    // forgotten host does not hold the printer for ever. 0: never.
    int idleTimeoutMs = 0;
    // Becomes readable when the server is to stop; -1 for none.
    int stopFd = -1;
    // Becomes readable when another host waits (the listening socket); -1
    // for none. A connection that has lasted holdLimitMs ends as soon as
    // another host waits, so that a host that trickles its bytes cannot hold
    // the printer for ever. 0: no limit.
    int waitingFd = -1;
    int holdLimitMs = 0;
};

class StreamFront {
public:
    StreamFront(VirtualPrinter &printer, StreamOptions options);

    // Serves the connected descriptor fd (not closed here) until the
    // connection ends; returns why. error receives the reason of Failed.
    StreamEnd Serve(int fd, std::string &error);

private:
    // Waits for fd to become readable (or writable, when writing) for at most
    // timeoutMs; -1 waits without end. Returns 1 when ready, 0 on timeout, -1
    // when the stop descriptor fired and fd is not ready.
    int Wait(int fd, short events, int timeoutMs);
    bool HoldOff(int milliseconds);
    bool AnotherHostWaits() const;
    bool WriteReplies(int fd, std::string &error);

    VirtualPrinter &m_printer;
    StreamOptions m_options;
};

} // namespace quillor::sim
