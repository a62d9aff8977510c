// The port over a file descriptor, shared by the TCP, device-file and serial
// ports: non-blocking reads and writes, poll for the waits, and the mapping
// of errno to what a transfer did. The policy is StreamPort's.
#pragma once

#include <optional>
#include <string>

#include "stream_port.h"

namespace quillor::cli {

class FdPort final : public StreamPort {
public:
    enum class Kind { Socket, Terminal, Device };

    // Takes ownership of fd, which is made non-blocking unless the caller
    // opened it so. timeoutMs is the port's own timeout.
    FdPort(int fd, Kind kind, std::string name, int timeoutMs, bool openedNonBlocking = false);
    ~FdPort() override;
    FdPort(const FdPort &) = delete;
    FdPort &operator=(const FdPort &) = delete;

private:
    Transfer Receive(std::uint8_t *buffer, std::uint32_t capacity,
                     Clock::time_point until) override;
    Transfer Send(const std::uint8_t *data, std::uint32_t length, Clock::time_point until) override;
    void DropInput() override;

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
};

} // namespace quillor::cli
