/*
 * Carries bytes to and from a printer over one non-blocking descriptor, be it a socket, a terminal
 * or a device file. Prepare drops stale input and starts the reply time; Write and Read wait in
 * WaitReady, try a transfer and restart the reply time once bytes have moved. Two limits run side
 * by side: the port's own timeout, which a call may override, and the command's deadline, which
 * caps the waits. A failure returns a status and leaves its text in m_lastError.
 */
#include "fd_port.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "Quillor.h"
#include "stop_signals.h"

namespace quillor::cli {

// The reply time starts out as already over, so a Read with the default wait before any Prepare or
// Write looks once and does not wait.
FdPort::FdPort(int fd, Kind kind, std::string name, int timeoutMs)
    : m_fd(fd), m_kind(kind), m_name(std::move(name)), m_timeoutMs(timeoutMs),
      m_replyDeadline(Clock::now())
{
    // The flags are read first so that the others survive. Prepare depends on O_NONBLOCK: its
    // drain ends when read answers EAGAIN, where a blocking read would hang.
    int flags = fcntl(m_fd, F_GETFL);
    if (flags >= 0) {
        fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
    }
}

FdPort::~FdPort() { close(m_fd); }

int FdPort::WaitOf(std::int32_t timeout) const
{
    // A timeout of 0 is kept as 0, a look without waiting; a negative one means the port's own
    // timeout.
    return timeout == QUILLOR_PORT_WAIT_DEFAULT || timeout < 0 ? m_timeoutMs : timeout;
}

void FdPort::SetDeadline(Clock::time_point deadline, int deadlineMs)
{
    m_deadline = deadline;
    m_deadlineMs = deadlineMs;
}

FdPort::Clock::time_point FdPort::Bounded(Clock::time_point at) const
{
    return at < m_deadline ? at : m_deadline;
}

std::uint32_t FdPort::PastDeadline()
{
    m_lastError = m_name + ": the command did not end within its deadline of " +
                  std::to_string(m_deadlineMs) +
                  " ms (--deadline): the printer is too slow or holds the line";
    return QUILLOR_PORT_IO_ERROR;
}

std::uint32_t FdPort::Closed()
{
    m_lastError = m_name + ": the printer closed the connection";
    return QUILLOR_PORT_CLOSED;
}

FdPort::Ready FdPort::WaitReady(short events, Clock::time_point deadline)
{
    deadline = Bounded(deadline);
    // Read consults m_hungUp after the wait, so a hang-up seen by an earlier wait must not linger.
    m_hungUp = false;
    for (;;) {
        // Rounded up, so that a wait never ends before its deadline.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        int waitMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        pollfd fd = {m_fd, events, 0};
        // With the deadline already past, waitMs is 0 and poll still looks once, so bytes that are
        // waiting are delivered instead of a timeout.
        int ready = poll(&fd, 1, waitMs);
        if (ready < 0 && errno == EINTR) {
            // A stop signal ends the wait at once; the port then refuses
            // every further call.
            if (StopSignal() != 0) {
                return Ready::Timeout;
            }
            // The time left is computed again from the fixed deadline, so repeated signals do not
            // lengthen the wait.
            continue;
        }
        if (ready == 0) {
            return Ready::Timeout;
        }
        m_hungUp = (fd.revents & POLLHUP) != 0;
        // Input wins over a hang-up: with POLLIN and POLLHUP both set the answer is Yes, so the
        // printer's last bytes are read before the close is reported.
        if (ready > 0 && (fd.revents & events) == 0 && m_hungUp) {
            return Ready::HangUp;
        }
        return Ready::Yes;
    }
}

std::uint32_t FdPort::Timeout(const char *what)
{
    m_lastError = m_name + ": " + what + " within " + std::to_string(m_timeoutMs) + " ms";
    // Prepare does not reset m_anyReceived: one byte read on this connection drops the hint for
    // all later commands.
    if (m_hintAtAnotherHost && !m_anyReceived) {
        m_lastError += " (nothing has come on this connection: another host may hold the "
                       "printer, which serves one host at a time)";
    }
    return QUILLOR_PORT_TIMEOUT;
}

std::uint32_t FdPort::Fail(const char *what, int error)
{
    // The caller hands errno over by value, so building this text cannot change the code that the
    // switch tests.
    m_lastError = m_name + ": " + what + ": " + std::strerror(error);
    switch (error) {
    case EIO:
        // A terminal whose other end has gone (the pseudo-terminal's master
        // closed, the USB serial adapter unplugged) answers EIO.
        if (m_kind == Kind::Terminal) {
            m_lastError = m_name + ": the printer closed the connection (the terminal hung up)";
            return QUILLOR_PORT_CLOSED;
        }
        return QUILLOR_PORT_IO_ERROR;
    case EPIPE:
    case ECONNRESET:
    case ENOTCONN:
    case ENODEV:
    case ENXIO:
        return QUILLOR_PORT_CLOSED;
    default:
        return QUILLOR_PORT_IO_ERROR;
    }
}

std::uint32_t FdPort::Prepare()
{
    m_drained.clear();
    m_received.clear();
    m_lastError.clear();
    if (DeadlinePassed()) {
        return PastDeadline();
    }
    // Bounded in bytes and in time: a device that never stops sending (a
    // wrong device, a printer stuck in a loop) is a failure, not a hang.
    Clock::time_point drainEnd = Bounded(Clock::now() + std::chrono::milliseconds(kMaxDrainMs));
    std::size_t total = 0;
    std::uint8_t buffer[256];
    for (;;) {
        // Tested before each read, so total may pass the limit by part of a buffer: 16 full reads
        // of 256 make 4096 and go on, the 17th makes 4352 and fails.
        if (total > kMaxDrainBytes || Clock::now() >= drainEnd) {
            // The drain's end may be the command's deadline rather than kMaxDrainMs; the message
            // must name the limit that was hit.
            if (DeadlinePassed()) {
                return PastDeadline();
            }
            m_lastError = m_name + ": the printer keeps sending: " + std::to_string(total) +
                          " bytes came unasked before the command (is this the printer's port?)";
            return QUILLOR_PORT_IO_ERROR;
        }
        ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n > 0) {
            total += static_cast<std::size_t>(n);
            // Keeps only what still fits: with 4000 bytes kept and 256 read, 96 are added. The
            // inner min keeps the unsigned subtraction from wrapping below zero.
            std::size_t keep =
                std::min(static_cast<std::size_t>(n),
                         kMaxDrainBytes - std::min(kMaxDrainBytes, m_drained.size()));
            m_drained.insert(m_drained.end(), buffer, buffer + keep);
            continue;
        }
        if (n == 0) {
            // A terminal or device with nothing to read may answer 0 at once;
            // a terminal that has hung up answers 0 too, and polls as hung up.
            if (m_kind == Kind::Socket || (m_kind == Kind::Terminal && HungUpNow())) {
                return Closed();
            }
            break;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN) {
            break;
        }
        return Fail("read", errno);
    }
    if (m_kind == Kind::Terminal) {
        // Discards what arrived after the last read above; these bytes do not show up in
        // m_drained.
        tcflush(m_fd, TCIFLUSH);
    }
    m_replyDeadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
    return QUILLOR_PORT_OK;
}

bool FdPort::HungUpNow() const
{
    // poll reports POLLHUP whether asked for or not, and the timeout of 0 makes it return at once.
    pollfd fd = {m_fd, POLLIN, 0};
    return poll(&fd, 1, 0) > 0 && (fd.revents & POLLHUP) != 0;
}

std::uint32_t FdPort::Read(std::uint8_t *buffer, std::uint32_t capacity, std::uint32_t *count,
                           std::int32_t timeout)
{
    *count = 0;
    if (DeadlinePassed()) {
        return PastDeadline();
    }
    // The default wait uses up what is left of the reply time: with a timeout of 3000 ms and 1000
    // ms gone since the last byte, 2000 ms remain. An explicit timeout counts from now.
    Clock::time_point deadline = timeout == QUILLOR_PORT_WAIT_DEFAULT
                                     ? m_replyDeadline
                                     : Clock::now() + std::chrono::milliseconds(WaitOf(timeout));
    for (;;) {
        Ready ready = WaitReady(POLLIN, deadline);
        if (ready == Ready::Timeout) {
            // WaitReady stops at the earlier limit, so a deadline at or beyond the command's own
            // means that the command ran out of time, not the reply.
            return DeadlinePassed() || deadline >= m_deadline ? PastDeadline()
                                                              : Timeout("no reply byte");
        }
        if (ready == Ready::HangUp) {
            return Closed();
        }
        ssize_t n =
            m_kind == Kind::Socket ? recv(m_fd, buffer, capacity, 0) : read(m_fd, buffer, capacity);
        if (n > 0) {
            *count = static_cast<std::uint32_t>(n);
            m_anyReceived = true;
            if (m_received.size() < kMaxDrainBytes) {
                m_received.insert(m_received.end(), buffer, buffer + n);
            }
            m_replyDeadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
            return QUILLOR_PORT_OK;
        }
        // End of file on a socket; on a terminal, 0 bytes with a hang-up.
        if (n == 0 && (m_kind == Kind::Socket || (m_kind == Kind::Terminal && m_hungUp))) {
            return Closed();
        }
        if (n < 0 && errno != EINTR && errno != EAGAIN) {
            return Fail("read", errno);
        }
        // Nothing after all (a device may answer 0 or EAGAIN although poll said
        // ready): look again shortly, until the deadline.
        if (Clock::now() >= Bounded(deadline)) {
            return DeadlinePassed() ? PastDeadline() : Timeout("no reply byte");
        }
        // Without descriptors poll is a plain 5 ms sleep; it keeps a device that polls ready but
        // yields nothing from spinning the processor.
        poll(nullptr, 0, 5);
    }
}

std::uint32_t FdPort::Write(const std::uint8_t *data, std::uint32_t length, std::uint32_t *count,
                            std::int32_t timeout)
{
    *count = 0;
    if (DeadlinePassed()) {
        return PastDeadline();
    }
    int waitMs = WaitOf(timeout);
    // Set once before the loop, so all tries share one wait. Unlike Read, a default wait here is
    // the full timeout, counted from now.
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        Ready ready = WaitReady(POLLOUT, deadline);
        if (ready == Ready::HangUp) {
            return Closed();
        }
        if (ready == Ready::Yes) {
            // Without MSG_NOSIGNAL a send on a closed connection raises SIGPIPE, which by default
            // ends the process; with it the call fails with EPIPE, which Fail maps to closed.
            ssize_t n = m_kind == Kind::Socket ? send(m_fd, data, length, MSG_NOSIGNAL)
                                               : write(m_fd, data, length);
            // A partial write is a success: with 1000 bytes offered and 300 taken, count is 300
            // and the caller has to offer the rest.
            if (n > 0) {
                *count = static_cast<std::uint32_t>(n);
                m_replyDeadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
                return QUILLOR_PORT_OK;
            }
            if (n < 0 && errno != EINTR && errno != EAGAIN) {
                return Fail("write", errno);
            }
        }
        if (DeadlinePassed()) {
            return PastDeadline();
        }
        if (Clock::now() >= deadline) {
            m_lastError =
                m_name + ": the printer took no byte within " + std::to_string(waitMs) + " ms";
            return QUILLOR_PORT_BUSY;
        }
        // Pause only after a wait that said ready but moved nothing; a wait that timed out has
        // already used its time.
        if (ready == Ready::Yes) {
            poll(nullptr, 0, 5);
        }
    }
}

} // namespace quillor::cli
