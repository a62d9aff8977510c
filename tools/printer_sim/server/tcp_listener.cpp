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

constexpr int kBacklog = 64;

} // namespace

std::string AddressText(const void *address, unsigned length)
{
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (getnameinfo(static_cast<const sockaddr *>(address), length, host, sizeof host, service,
                    sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return "?";
    }
    if (static_cast<const sockaddr *>(address)->sa_family == AF_INET6) {
        return std::string("[") + host + "]:" + service;
    }
    return std::string(host) + ":" + service;
}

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
        int fd =
            socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, at->ai_protocol);
        if (fd < 0) {
            error += std::string(": ") + std::strerror(errno);
            continue;
        }
        int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // The serving loop accepts every host at once and serves one at a
        // time; the queue holds the hosts that come while the process has no
        // descriptor left for them.
        if (bind(fd, at->ai_addr, at->ai_addrlen) != 0 || listen(fd, kBacklog) != 0) {
            error = "cannot listen on " + host + ":" + port + ": " + std::strerror(errno);
            close(fd);
            continue;
        }
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &length);
        m_address = AddressText(&bound, length);
        m_fd = fd;
        // Replies go out as they are made: set once here for every
        // connection, not once per connection.
        m_noDelay = setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes) == 0;
        freeaddrinfo(found);
        return {};
    }
    freeaddrinfo(found);
    return error;
}

} // namespace quillor::sim
