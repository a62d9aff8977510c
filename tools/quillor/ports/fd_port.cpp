#include "fd_port.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "Quillor.h"

namespace quillor::cli {

FdPort::FdPort(int fd, Kind kind, std::string name, int timeoutMs)
    : m_fd(fd), m_kind(kind), m_name(std::move(name)), m_timeoutMs(timeoutMs),
      m_replyDeadline(Clock::now())
{
    int flags = fcntl(m_fd, F_GETFL);
    if (flags >= 0) {
        fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
    }
}

FdPort::~FdPort() { close(m_fd); }

int FdPort::WaitOf(std::int32_t timeout) const
{
    return timeout == QUILLOR_PORT_WAIT_DEFAULT || timeout < 0 ? m_timeoutMs : timeout;
}

FdPort::Ready FdPort::WaitReady(short events, Clock::time_point deadline)
{
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        int waitMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        pollfd fd = {m_fd, events, 0};
        int ready = poll(&fd, 1, waitMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0) {
            return Ready::Timeout;
        }
        if (ready > 0 && (fd.revents & events) == 0 && (fd.revents & POLLHUP) != 0) {
            return Ready::HangUp;
        }
        return Ready::Yes;
    }
}

std::uint32_t FdPort::Timeout(const char *what)
{
    m_lastError = m_name + ": " + what + " within " + std::to_string(m_timeoutMs) + " ms";
    return QUILLOR_PORT_TIMEOUT;
}

std::uint32_t FdPort::Fail(const char *what, int error)
{
    m_lastError = m_name + ": " + what + ": " + std::strerror(error);
    switch (error) {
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
    m_lastError.clear();
    std::uint8_t buffer[256];
    for (;;) {
        ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n > 0) {
            m_drained.insert(m_drained.end(), buffer, buffer + n);
            continue;
        }
        if (n == 0) {
            // A terminal or device with nothing to read may answer 0 at once.
            if (m_kind == Kind::Socket) {
                m_lastError = m_name + ": the printer closed the connection";
                return QUILLOR_PORT_CLOSED;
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
        tcflush(m_fd, TCIFLUSH);
    }
    m_replyDeadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
    return QUILLOR_PORT_OK;
}

std::uint32_t FdPort::Read(std::uint8_t *buffer, std::uint32_t capacity, std::uint32_t *count,
                           std::int32_t timeout)
{
    *count = 0;
    Clock::time_point deadline = timeout == QUILLOR_PORT_WAIT_DEFAULT
                                     ? m_replyDeadline
                                     : Clock::now() + std::chrono::milliseconds(WaitOf(timeout));
    for (;;) {
        Ready ready = WaitReady(POLLIN, deadline);
        if (ready == Ready::Timeout) {
            return Timeout("no reply byte");
        }
        if (ready == Ready::HangUp) {
            m_lastError = m_name + ": the printer closed the connection";
            return QUILLOR_PORT_CLOSED;
        }
        ssize_t n =
            m_kind == Kind::Socket ? recv(m_fd, buffer, capacity, 0) : read(m_fd, buffer, capacity);
        if (n > 0) {
            *count = static_cast<std::uint32_t>(n);
            m_replyDeadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
            return QUILLOR_PORT_OK;
        }
        if (n == 0 && m_kind == Kind::Socket) {
            m_lastError = m_name + ": the printer closed the connection";
            return QUILLOR_PORT_CLOSED;
        }
        if (n < 0 && errno != EINTR && errno != EAGAIN) {
            return Fail("read", errno);
        }
        // Nothing after all (a device may answer 0 or EAGAIN although poll said
        // ready): look again shortly, until the deadline.
        if (Clock::now() >= deadline) {
            return Timeout("no reply byte");
        }
        poll(nullptr, 0, 5);
    }
}

std::uint32_t FdPort::Write(const std::uint8_t *data, std::uint32_t length, std::uint32_t *count,
                            std::int32_t timeout)
{
    *count = 0;
    int waitMs = WaitOf(timeout);
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        Ready ready = WaitReady(POLLOUT, deadline);
        if (ready == Ready::HangUp) {
            m_lastError = m_name + ": the printer closed the connection";
            return QUILLOR_PORT_CLOSED;
        }
        if (ready == Ready::Yes) {
            ssize_t n = m_kind == Kind::Socket ? send(m_fd, data, length, MSG_NOSIGNAL)
                                               : write(m_fd, data, length);
            if (n > 0) {
                *count = static_cast<std::uint32_t>(n);
                m_replyDeadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
                return QUILLOR_PORT_OK;
            }
            if (n < 0 && errno != EINTR && errno != EAGAIN) {
                return Fail("write", errno);
            }
        }
        if (Clock::now() >= deadline) {
            m_lastError =
                m_name + ": the printer took no byte within " + std::to_string(waitMs) + " ms";
            return QUILLOR_PORT_BUSY;
        }
        if (ready == Ready::Yes) {
            poll(nullptr, 0, 5);
        }
    }
}

} // namespace quillor::cli
