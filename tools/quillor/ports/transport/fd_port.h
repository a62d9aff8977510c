// The port over a file descriptor, shared by the TCP, device-file and serial
// ports: reads and writes that do not wait, poll for the waits, and the
// mapping of errno to what a transfer did. A socket waits for input in the
// receive itself, bounded by its receive timeout: one call where a poll and a
// read would be two. The policy is StreamPort's.
#pragma once

#include <optional>
#include <string>

#include <sys/types.h>

#include "stream_port.h"

namespace quillor::cli {

class FdPort final : public StreamPort {
public:
    enum class Kind { Socket, Terminal, Device };

    // Takes ownership of fd. A socket is used blocking (every call that must
    // not wait says so: MSG_DONTWAIT), any other descriptor non-blocking;
    // modeSet: the caller opened fd so already. timeoutMs is the port's own
    // timeout.
    FdPort(int fd, Kind kind, std::string name, int timeoutMs, bool modeSet = false);
    ~FdPort() override;
    FdPort(const FdPort &) = delete;
    FdPort &operator=(const FdPort &) = delete;

    // A TCP socket: has each receive tell whether anything (a byte, the end
    // of the stream) still waits after it, so that the drain before the next
    // command is left out when nothing did (stream_port.h). Without it, or
    // where the kernel cannot tell, every command drains.
    void TellsQueuedInput();

private:
    Transfer Receive(std::uint8_t *buffer, std::uint32_t capacity,
                     Clock::time_point until) override;
    Transfer Send(const std::uint8_t *data, std::uint32_t length, Clock::time_point until) override;
    void DropInput() override;

    // A socket's receive that waits until a byte is there or until passes,
    // bounded by SO_RCVTIMEO; nothing when it could not wait so (the timeout
    // could not be set, it ended early, another signal came): Receive then
    // waits with poll for what is left.
    std::optional<Transfer> ReceiveWaiting(std::uint8_t *buffer, std::uint32_t capacity,
                                           Clock::time_point until);
    // Sets the socket's receive timeout to the wait until until, as poll
    // would wait (whole milliseconds, rounded up); false when it cannot.
    bool SetReceiveTimeout(Clock::time_point until);

    // recv, and with TellsQueuedInput whether the input was empty after it
    // (m_inputEmptied).
    ssize_t SocketReceive(std::uint8_t *buffer, std::uint32_t capacity, int flags);

    enum class Ready { Yes, TimeUp, HangUp, Stopped };
    // Waits until fd is ready for events, hangs up, or until passes. An error
    // condition counts as ready: the transfer then reports it.
    Ready WaitReady(short events, Clock::time_point until);
    // What a wait that ended without the line ready means for the transfer;
    // nothing when it is ready.
    static std::optional<Transfer> NotReady(Ready ready);
    // What a failed read or write with errno error means.
    Transfer Fail(const char *what, int error) const;
    // The other end has hung up (a poll without waiting says so).
    bool HungUpNow() const;

    int m_fd;
    Kind m_kind;
    // A blocking socket whose receive can wait; false for other descriptors,
    // and once the socket could not be made blocking or given a timeout.
    bool m_receiveWaits = false;
    int m_receiveTimeoutMs = 0; // as set on the socket; 0: not set
    bool m_queuedInputTold = false;
    bool m_inputEmptied = false; // after the last SocketReceive
};

} // namespace quillor::cli
