#include "fd_port.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

#include "stop_signals.h"
#include "stop_wait_posix.h"

namespace quillor::cli {

namespace {

// The wait until until in whole milliseconds, rounded up so that a wait never
// ends before its time; 0 for a time already past.
int WaitMs(std::chrono::steady_clock::time_point until)
{
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

FdPort::FdPort(int fd, Kind kind, std::string name, int timeoutMs, bool modeSet)
    : StreamPort(std::move(name), timeoutMs), m_fd(fd), m_kind(kind)
{
    const bool socket = m_kind == Kind::Socket;
    if (modeSet) {
        m_receiveWaits = socket;
        return;
    }
    int flags = fcntl(m_fd, F_GETFL);
    if (flags < 0) {
        return;
    }
    int wanted = socket ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
    bool set = wanted == flags || fcntl(m_fd, F_SETFL, wanted) == 0;
    // A socket left non-blocking still works: its waits are polls.
    m_receiveWaits = socket && set;
}

FdPort::~FdPort() { close(m_fd); }

void FdPort::TellsQueuedInput()
{
    int yes = 1;
    m_queuedInputTold =
        m_kind == Kind::Socket && setsockopt(m_fd, IPPROTO_TCP, TCP_INQ, &yes, sizeof yes) == 0;
}

ssize_t FdPort::SocketReceive(std::uint8_t *buffer, std::uint32_t capacity, int flags)
{
    m_inputEmptied = false;
    if (!m_queuedInputTold) {
        return recv(m_fd, buffer, capacity, flags);
    }
    iovec data = {buffer, capacity};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n = recvmsg(m_fd, &message, flags);
    if (n <= 0) {
        return n;
    }
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == IPPROTO_TCP && c->cmsg_type == TCP_CM_INQ &&
            c->cmsg_len >= CMSG_LEN(sizeof(int))) {
            int queued = 0;
            std::memcpy(&queued, CMSG_DATA(c), sizeof queued);
            // The kernel counts an end of the stream that waits as a byte.
            m_inputEmptied = queued == 0;
        }
    }
    return n;
}

FdPort::Ready FdPort::WaitReady(short events, Clock::time_point until)
{
    for (;;) {
        pollfd fd = {m_fd, events, 0};
        int ready = PollOrStop(&fd, 1, WaitMs(until));
        if (ready < 0 && errno == EINTR) {
            if (StopSignal() != 0) {
                return Ready::Stopped;
            }
            continue;
        }
        if (ready == 0) {
            return Ready::TimeUp;
        }
        if (ready > 0 && (fd.revents & events) == 0 && (fd.revents & POLLHUP) != 0) {
            return Ready::HangUp;
        }
        return Ready::Yes;
    }
}

bool FdPort::HungUpNow() const
{
    pollfd fd = {m_fd, POLLIN, 0};
    return poll(&fd, 1, 0) > 0 && (fd.revents & POLLHUP) != 0;
}

FdPort::Transfer FdPort::Fail(const char *what, int error) const
{
    switch (error) {
    case EIO:
        // A terminal whose other end has gone (the pseudo-terminal's master
        // closed, the USB serial adapter unplugged) answers EIO.
        if (m_kind == Kind::Terminal) {
            return Closed("the terminal hung up");
        }
        return Failed(std::string(what) + ": " + std::strerror(error));
    case EPIPE:
    case ECONNRESET:
    case ENOTCONN:
    case ENODEV:
    case ENXIO:
        return Closed(std::string(what) + ": " + std::strerror(error));
    default:
        return Failed(std::string(what) + ": " + std::strerror(error));
    }
}

std::optional<FdPort::Transfer> FdPort::NotReady(Ready ready)
{
    switch (ready) {
    case Ready::TimeUp:
        return TimeUp();
    case Ready::HangUp:
        return Closed();
    case Ready::Stopped:
        return Stopped();
    case Ready::Yes:
        break;
    }
    return std::nullopt;
}

bool FdPort::SetReceiveTimeout(Clock::time_point until)
{
    int waitMs = WaitMs(until);
    if (waitMs <= 0) {
        return false;
    }
    // The waits of one run are mostly the port's own timeout: set once.
    if (waitMs == m_receiveTimeoutMs) {
        return true;
    }
    timeval bound = {waitMs / 1000, (waitMs % 1000) * 1000};
    if (setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound) != 0) {
        m_receiveWaits = false;
        return false;
    }
    m_receiveTimeoutMs = waitMs;
    return true;
}

std::optional<FdPort::Transfer> FdPort::ReceiveWaiting(std::uint8_t *buffer, std::uint32_t capacity,
                                                       Clock::time_point until)
{
    if (!m_receiveWaits || !SetReceiveTimeout(until)) {
        return std::nullopt;
    }
    ssize_t n = SocketReceive(buffer, capacity, 0);
    if (n > 0) {
        return Moved(static_cast<std::uint32_t>(n), m_inputEmptied);
    }
    if (n == 0) {
        return Closed();
    }
    if (errno == EINTR && StopSignal() != 0) {
        return Stopped();
    }
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
        return Fail("read", errno);
    }
    // The timeout ended, or another signal came: the time is up, or poll
    // waits for what is left of it (the kernel counts the timeout in clock
    // ticks, so it may end a little early).
    if (Clock::now() >= until) {
        return TimeUp();
    }
    return std::nullopt;
}

FdPort::Transfer FdPort::Receive(std::uint8_t *buffer, std::uint32_t capacity,
                                 Clock::time_point until)
{
    if (until > Clock::now()) {
        if (std::optional<Transfer> got = ReceiveWaiting(buffer, capacity, until)) {
            return *got;
        }
    }
    for (;;) {
        // A drain (a time already past) reads without a poll first.
        if (until > Clock::now()) {
            if (std::optional<Transfer> ended = NotReady(WaitReady(POLLIN, until))) {
                return *ended;
            }
        }
        ssize_t n = m_kind == Kind::Socket ? SocketReceive(buffer, capacity, MSG_DONTWAIT)
                                           : read(m_fd, buffer, capacity);
        if (n > 0) {
            return Moved(static_cast<std::uint32_t>(n), m_kind == Kind::Socket && m_inputEmptied);
        }
        // End of file on a socket; on a terminal, 0 bytes with a hang-up.
        if (n == 0 && (m_kind == Kind::Socket || (m_kind == Kind::Terminal && HungUpNow()))) {
            return Closed();
        }
        if (n < 0 && errno != EINTR && errno != EAGAIN) {
            return Fail("read", errno);
        }
        // Nothing after all (a device may answer 0 or EAGAIN although poll
        // said ready): look again shortly, until the time is up.
        if (Clock::now() >= until) {
            return TimeUp();
        }
        poll(nullptr, 0, 5);
    }
}

FdPort::Transfer FdPort::Send(const std::uint8_t *data, std::uint32_t length,
                              Clock::time_point until)
{
    for (;;) {
        // Written first: a line with room takes the bytes without a poll.
        ssize_t n = m_kind == Kind::Socket ? send(m_fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT)
                                           : write(m_fd, data, length);
        if (n > 0) {
            return Moved(static_cast<std::uint32_t>(n));
        }
        if (n < 0 && errno != EINTR && errno != EAGAIN) {
            return Fail("write", errno);
        }
        if (Clock::now() >= until) {
            return TimeUp();
        }
        if (std::optional<Transfer> ended = NotReady(WaitReady(POLLOUT, until))) {
            return *ended;
        }
        // A terminal held by XOFF polls writable and takes nothing: look
        // again shortly.
        if (m_kind != Kind::Socket) {
            poll(nullptr, 0, 5);
        }
    }
}

void FdPort::DropInput()
{
    if (m_kind == Kind::Terminal) {
        tcflush(m_fd, TCIFLUSH);
    }
}

} // namespace quillor::cli
