// The network printer's port: raw TCP, as network receipt printers take it.
#include "tcp_port.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "fd_port.h"
#include "stop_signals.h"
#include "stop_wait_posix.h"

namespace quillor::cli {
namespace {

// Connects one address within timeoutMs; returns the socket or -1 with errno:
// EINTR when a stop signal came before or during the wait (its signal
// interrupts the wait).
// The socket is blocking, as the port uses it, and its send timeout bounds
// the connect: one call where a non-blocking connect takes three (connect,
// poll, getsockopt). The port's sends say MSG_DONTWAIT, so that timeout
// bounds nothing else.
int Connect(const addrinfo &address, int timeoutMs)
{
    if (timeoutMs <= 0) {
        errno = ETIMEDOUT;
        return -1;
    }
    if (StopSignal() != 0) {
        errno = EINTR;
        return -1;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int fd = socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) {
        return -1;
    }
    auto fail = [fd](int error) {
        close(fd);
        errno = error;
        return -1;
    };
    timeval bound = {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound) != 0) {
        return fail(errno);
    }
    if (connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        // EINPROGRESS: the bound ended (the kernel counts it in clock ticks,
        // so it may end a little early); EINTR: a signal came. The connect
        // goes on, unless a stop came: poll waits for what is left of the time.
        if (errno != EINPROGRESS && errno != EINTR) {
            return fail(errno);
        }
        if (StopSignal() != 0) {
            return fail(EINTR);
        }
        pollfd wait = {fd, POLLOUT, 0};
        int ready;
        do {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            ready = PollOrStop(&wait, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        } while (ready < 0 && errno == EINTR && StopSignal() == 0);
        int error = 0;
        socklen_t length = sizeof error;
        if (ready < 0) {
            error = errno;
        } else if (ready == 0) {
            error = ETIMEDOUT;
        } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
            error = errno;
        }
        if (error != 0) {
            return fail(error);
        }
    }
    int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    return fd;
}

} // namespace

std::unique_ptr<Port> OpenTcpPort(const std::string &host, unsigned port, int timeoutMs,
                                  std::string &error)
{
    std::string name = TcpPortName(host, port);
    addrinfo hints{};
    // ai_family 0: IPv4 or IPv6, whichever the name has.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    std::string service = std::to_string(port);
    if (int failed = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); failed != 0) {
        error = "cannot connect to " + name + ": unknown host (" + gai_strerror(failed) + ")";
        return nullptr;
    }
    // One bound for all the addresses of the name together.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int lastError = ETIMEDOUT;
    for (addrinfo *at = found; at != nullptr; at = at->ai_next) {
        auto left =
            std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            lastError = ETIMEDOUT;
            break;
        }
        int fd = Connect(*at, static_cast<int>(left.count()));
        if (fd >= 0) {
            freeaddrinfo(found);
            // Made blocking, as the port uses a socket, at its creation.
            auto opened = std::make_unique<FdPort>(fd, FdPort::Kind::Socket, name, timeoutMs, true);
            opened->HintAtAnotherHost();
            opened->TellsQueuedInput();
            return opened;
        }
        lastError = errno;
        if (lastError == EINTR) {
            freeaddrinfo(found);
            error = TcpConnectStopped(name);
            return nullptr;
        }
    }
    freeaddrinfo(found);
    error = "cannot connect to " + name + ": " +
            (lastError == ETIMEDOUT ? "no answer within " + std::to_string(timeoutMs) + " ms"
                                    : std::string(std::strerror(lastError)));
    return nullptr;
}

} // namespace quillor::cli
