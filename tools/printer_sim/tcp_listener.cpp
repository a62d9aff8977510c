/*
 * Opens a TCP listening socket on the first resolved address that can be bound, then hands out
 * connections one at a time. Listen must succeed before Accept, which polls the socket that Listen
 * stored in m_fd. The destructor closes that socket but not the accepted ones, which belong to the
 * caller.
 */
#include "tcp_listener.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillor::sim {
namespace {

// "127.0.0.1:40000" of a socket address.
std::string FormatAddress(const void *address, unsigned length)
{
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    // The numeric flags keep this to plain formatting, so no name lookup can delay an accept.
    if (getnameinfo(static_cast<const sockaddr *>(address), length, host, sizeof host, service,
                    sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return "?";
    }
    // The brackets keep the colons of an IPv6 address apart from the one before the port: ::1 with
    // port 9100 gives "[::1]:9100".
    if (static_cast<const sockaddr *>(address)->sa_family == AF_INET6) {
        return std::string("[") + host + "]:" + service;
    }
    return std::string(host) + ":" + service;
}

} // namespace

TcpListener::~TcpListener()
{
    if (m_fd >= 0) {
        close(m_fd);
    }
}

std::string TcpListener::Listen(const std::string &host, const std::string &port)
{
    addrinfo hints{};
    // ai_family 0: IPv4 or IPv6, whichever the name has.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    if (int failed = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); failed != 0) {
        return "cannot listen on " + host + ":" + port + ": " + gai_strerror(failed);
    }
    std::string error = "cannot listen on " + host + ":" + port;
    for (addrinfo *at = found; at != nullptr; at = at->ai_next) {
        int fd = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
        if (fd < 0) {
            error += std::string(": ") + std::strerror(errno);
            continue;
        }
        int yes = 1;
        // Lets a restarted listener bind its port again while old connections still linger in
        // TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // One connection at a time: a second host waits in the queue.
        if (bind(fd, at->ai_addr, at->ai_addrlen) != 0 || listen(fd, 4) != 0) {
            error = "cannot listen on " + host + ":" + port + ": " + std::strerror(errno);
            close(fd);
            continue;
        }
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        // Asks the socket itself, since with port 0 the real port is known only after the bind.
        getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &length);
        m_address = FormatAddress(&bound, length);
        m_fd = fd;
        freeaddrinfo(found);
        return {};
    }
    freeaddrinfo(found);
    return error;
}

int TcpListener::Accept(int stopFd, std::string &peer, std::string &error)
{
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    for (;;) {
        int ready = poll(fds, stopFd >= 0 ? 2 : 1, -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = std::string("poll: ") + std::strerror(errno);
            return -1;
        }
        // Checked before accepting, so a stop wins over a waiting connection. error stays
        // untouched here: a caller that passes it in empty can tell a stop from a failure.
        if (stopFd >= 0 && (fds[1].revents & POLLIN) != 0) {
            return -1;
        }
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        int fd = accept4(m_fd, reinterpret_cast<sockaddr *>(&address), &length, SOCK_CLOEXEC);
        if (fd < 0) {
            // The connection may vanish between poll and accept4; that is no failure of the
            // listener, so it waits again.
            if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) {
                continue;
            }
            error = std::string("accept: ") + std::strerror(errno);
            return -1;
        }
        int yes = 1;
        // Sends small replies at once instead of holding them back to be merged.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        peer = FormatAddress(&address, length);
        return fd;
    }
}

} // namespace quillor::sim
