// The port over a file descriptor, shared by the TCP, device-file and serial
// ports: non-blocking I/O with poll, the port's own timeout and one mapping of
// failures to port statuses (see port.h).
#pragma once

#include <chrono>
#include <string>

#include "port.h"

namespace quillor::cli {

class FdPort : public Port {
public:
    enum class Kind { Socket, Terminal, Device };

    // Takes ownership of fd, which is made non-blocking. timeoutMs is the
    // port's own timeout.
    FdPort(int fd, Kind kind, std::string name, int timeoutMs);
    ~FdPort() override;
    FdPort(const FdPort &) = delete;
    FdPort &operator=(const FdPort &) = delete;

    std::uint32_t Prepare() override;
    std::uint32_t Read(std::uint8_t *buffer, std::uint32_t capacity, std::uint32_t *count,
                       std::int32_t timeout) override;
    std::uint32_t Write(const std::uint8_t *data, std::uint32_t length, std::uint32_t *count,
                        std::int32_t timeout) override;
    std::string Name() const override { return m_name; }
    std::string LastError() const override { return m_lastError; }
    const Bytes &LastDrained() const override { return m_drained; }
    const Bytes &LastReceived() const override { return m_received; }
    void SetDeadline(std::chrono::steady_clock::time_point deadline, int deadlineMs) override;
    // A timeout on a connection that has brought no byte yet adds that
    // another host may hold the printer (a network printer serves one
    // connection at a time and keeps the next waiting, silent).
    void HintAtAnotherHost() { m_hintAtAnotherHost = true; }

    // The most stale input that Prepare drops before it calls the printer one
    // that keeps sending, and the longest it drains.
    static constexpr std::size_t kMaxDrainBytes = 4096;
    static constexpr int kMaxDrainMs = 200;

private:
    using Clock = std::chrono::steady_clock;

    // The wait of one call: the port's own timeout for -1, else timeout ms.
    int WaitOf(std::int32_t timeout) const;
    enum class Ready { Yes, Timeout, HangUp };
    // Waits until fd is ready for events, hangs up, or deadline (never later
    // than the command's deadline) passes. An error condition counts as ready:
    // the read or write then reports it. Notes a hang-up in m_hungUp.
    Ready WaitReady(short events, Clock::time_point deadline);
    // The earlier of at and the command's deadline.
    Clock::time_point Bounded(Clock::time_point at) const;
    bool DeadlinePassed() const { return Clock::now() >= m_deadline; }
    // Fails the call because the command's deadline has passed.
    std::uint32_t PastDeadline();
    std::uint32_t Timeout(const char *what);
    std::uint32_t Fail(const char *what, int error);
    std::uint32_t Closed();
    // The other end has hung up (a poll without waiting says so).
    bool HungUpNow() const;

    int m_fd;
    Kind m_kind;
    std::string m_name;
    int m_timeoutMs;
    std::string m_lastError;
    Bytes m_drained;
    Bytes m_received; // since the last Prepare, at most kMaxDrainBytes
    // A byte has come on this connection: a silent one may be queued behind
    // another host.
    bool m_anyReceived = false;
    bool m_hintAtAnotherHost = false;
    // A reply is waited for from the last byte written or read: each read of
    // a reply waits only for what is left of that time, so a printer that
    // stays silent costs one timeout, not one per read of the library.
    Clock::time_point m_replyDeadline;
    // The command's deadline (--deadline); none until SetDeadline.
    Clock::time_point m_deadline = Clock::time_point::max();
    int m_deadlineMs = 0;
    // The last wait saw the other end hang up.
    bool m_hungUp = false;
};

} // namespace quillor::cli
