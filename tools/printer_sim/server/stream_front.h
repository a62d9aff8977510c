// The virtual printer behind one byte-stream connection (a TCP connection or
// the master side of a pseudo-terminal): the rules of that connection from
// its start to its end, without a system call. The serving loop reads and
// writes the descriptor and tells this front what happened and when; the
// front hands the bytes to the printer, keeps the replies to send, and says
// when the connection ends and why.
//
// Busy answers and partial writes become what they are on a stream: a printer
// that takes no data for a while at the start of each connection, and a
// printer that takes its input in small pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "virtual_printer.h"

namespace quillor::sim {

enum class StreamEnd {
    HostClosed,  // the host closed its end
    Dropped,     // the drop fault fired
    Idle,        // no byte for the idle timeout
    Stopped,     // the server is stopping
    HeldTooLong, // held the printer past the hold limit while another host waited
    Failed,      // a read or write failed; see the error text
};

const char *StreamEndText(StreamEnd end);

struct StreamOptions {
    // No byte from the host for this long ends the connection, so that one
    // forgotten host does not hold the printer for ever. 0: never.
    int idleTimeoutMs = 0;
    // A connection that has lasted this long ends as soon as another host
    // waits, so that a host that trickles its bytes cannot hold the printer
    // for ever. 0: no limit.
    int holdLimitMs = 0;
};

class StreamFront {
public:
    // How long each busy answer of the fault holds off the input.
    static constexpr int kBusyPauseMs = 500;
    // A reply that the host takes no byte of for this long ends the
    // connection.
    static constexpr int kReplyStallMs = 5000;
    // The most that one read hands the printer.
    static constexpr std::size_t kReadSize = 4096;

    // Starts a connection of printer at nowMs (a steady clock in ms).
    StreamFront(VirtualPrinter &printer, const StreamOptions &options, std::int64_t nowMs);

    bool Ended() const { return m_end.has_value(); }
    StreamEnd End() const { return *m_end; }

    // Whether the front takes input now: not ended, not held off by the busy
    // fault, and no reply left to send (a host that does not read its
    // replies is not read from either).
    bool WantsInput() const;
    // The most bytes to read at a time (the partial fault's limit).
    std::size_t ReadSize() const { return m_readSize; }

    // The host's next bytes, read at nowMs.
    void Receive(const std::uint8_t *data, std::size_t length, std::int64_t nowMs);
    // The host closed its end: a command that has begun is reported.
    void HostClosed();
    // A read or write failed.
    void Fail(const std::string &error);
    // The server stops.
    void Stop();

    // The reply bytes not yet sent, and how many of them went at nowMs.
    const std::uint8_t *Unsent() const { return m_unsent.data() + m_sentAt; }
    std::size_t UnsentSize() const { return m_unsent.size() - m_sentAt; }
    void Sent(std::size_t count, std::int64_t nowMs);

    // The earliest time at which Tick has something to decide, -1 for none.
    // anotherHostWaits: whether the hold limit counts.
    std::int64_t NextDeadline(bool anotherHostWaits) const;
    // Ends the connection when the busy hold-off is over and the drop fault
    // fires at once, when it has been idle too long, when its reply stalled,
    // or when it has lasted past the hold limit and another host waits.
    void Tick(std::int64_t nowMs, bool anotherHostWaits);

    // How the connection ended, for the log, with a note when it left the
    // printer in user setting mode; the page that no cut ended is dropped.
    // Call once, after the end.
    std::string Finish();

private:
    void Begin(std::int64_t nowMs);
    void Close(StreamEnd end, const std::string &error = "");

    VirtualPrinter &m_printer;
    StreamOptions m_options;
    std::optional<StreamEnd> m_end;
    std::string m_error;
    std::size_t m_readSize = kReadSize;
    std::int64_t m_holdOffUntil = -1; // the busy fault's, -1 when over
    std::int64_t m_start = 0;         // after the hold-off
    std::int64_t m_lastByte = 0;
    std::int64_t m_lastSent = 0; // the last progress of the reply
    std::vector<std::uint8_t> m_unsent;
    std::size_t m_sentAt = 0;
};

} // namespace quillor::sim
