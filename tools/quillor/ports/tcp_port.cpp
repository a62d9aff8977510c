// The network printer's port: raw TCP, as network receipt printers take it.
#include "tcp_port.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fd_port.h"
#include "host_port.h"

namespace quillor::cli {
namespace {

// Connects one address within timeoutMs; returns the socket or -1 with errno.
int Connect(const addrinfo &address, int timeoutMs)
{
    // Non-blocking from the start, so that connect returns at once and the poll below can limit
    // the wait to timeoutMs. SOCK_CLOEXEC keeps the descriptor out of programs started with exec.
    int fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                    address.ai_protocol);
    if (fd < 0) {
        return -1;
    }
    if (connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            // close may overwrite errno, which the caller reads for its message, so the value is
            // carried across it.
            int error = errno;
            close(fd);
            errno = error;
            return -1;
        }
        pollfd wait = {fd, POLLOUT, 0};
        int ready;
        // A signal ends poll with EINTR, which says nothing about the connection, so the wait is
        // started again.
        do {
            ready = poll(&wait, 1, timeoutMs);
        } while (ready < 0 && errno == EINTR);
        int error = 0;
        socklen_t length = sizeof error;
        // A ready socket means only that the attempt is over; SO_ERROR tells how it ended, with 0
        // for success. When poll returns 0 there is no result yet, and ETIMEDOUT is set here so
        // that OpenTcpPort can word it as "no answer within".
        if (ready == 0) {
            error = ETIMEDOUT;
        } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
            error = errno;
        }
        if (error != 0) {
            close(fd);
            errno = error;
            return -1;
        }
    }
    int yes = 1;
    // Sends small writes at once instead of holding them back to join them. The result is not
    // checked because the connection works without the option.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    return fd;
}

// tcp://ADDRESS and socket://ADDRESS alike: what follows "://".
std::unique_ptr<PortSettings> ParseTcp(const std::string &text, std::string &error)
{
    std::string address = text.substr(text.find("://") + 3);
    if (!address.empty() && address.back() == '/') {
        address.pop_back();
    }
    // "::1" could be host "::" and port 1 or the host "::1": brackets tell.
    if (!address.empty() && address.front() != '[' &&
        std::count(address.begin(), address.end(), ':') > 1) {
        // Two or more colons without a leading bracket end here: "::1" does, "printer:9100" does
        // not.
        error = "an IPv6 address goes in brackets: tcp://[" + address + "]:PORT, or tcp://[" +
                address + "] for port " + std::to_string(kDefaultTcpPort);
        return nullptr;
    }
    std::optional<tools::HostPort> parsed =
        tools::ParseHostPort(address, {kDefaultTcpPort, 1}, error);
    if (!parsed) {
        return nullptr;
    }
    auto settings = std::make_unique<TcpSettings>();
    settings->host = parsed->host;
    settings->port = parsed->port;
    return settings;
}

// HOST:PORT after prefix. An IPv6 address (or a host that starts with '[')
// goes in brackets; a host that holds ']' came without them and goes back
// without them (it has no ':', which only brackets allow).
std::string AddressText(const char *prefix, const PortSettings &settings)
{
    // The cast is unchecked: settings must be the TcpSettings that ParseTcp makes, which holds as
    // long as a scheme row pairs the two.
    const auto &tcp = static_cast<const TcpSettings &>(settings);
    // Host "fe80::1" with port 9100 prints as "[fe80::1]:9100", which ParseTcp accepts again. For
    // an empty host, host[0] is the terminating null and the test is simply false.
    bool bracketed = (tcp.host.find(':') != std::string::npos || tcp.host[0] == '[') &&
                     tcp.host.find(']') == std::string::npos;
    std::string host = bracketed ? "[" + tcp.host + "]" : tcp.host;
    return prefix + host + ":" + std::to_string(tcp.port);
}

std::string PrintTcp(const PortSettings &settings)
{
    return AddressText(kTcpScheme.prefix, settings);
}

// TcpSettings does not record which prefix was typed, so each scheme needs its own printing
// function to give it back.
std::string PrintSocket(const PortSettings &settings)
{
    return AddressText(kSocketScheme.prefix, settings);
}

std::unique_ptr<Port> OpenTcp(const PortSettings &settings, int timeoutMs, std::string &error)
{
    const auto &tcp = static_cast<const TcpSettings &>(settings);
    return OpenTcpPort(tcp.host, tcp.port, timeoutMs, error);
}

} // namespace

const PortScheme kTcpScheme = {"tcp://",
                               ParseTcp,
                               PrintTcp,
                               OpenTcp,
                               "tcp://HOST[:PORT]",
                               "port 9100 by default; IPv6 as tcp://[::1]"};
// The form that CUPS and other receipt tools write for the same thing.
const PortScheme kSocketScheme = {
    "socket://", ParseTcp, PrintSocket, OpenTcp, "socket://HOST[:PORT]", "the same as tcp://"};

// Tries the host's addresses in the order the resolver gives them and returns the first that
// connects. timeoutMs holds for each address, so two silent ones at 3000 ms take about 6000 ms.
std::unique_ptr<Port> OpenTcpPort(const std::string &host, unsigned port, int timeoutMs,
                                  std::string &error)
{
    std::string name = "tcp://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host) +
                       ":" + std::to_string(port);
    addrinfo hints{};
    // ai_family 0: IPv4 or IPv6, whichever the name has.
    hints.ai_socktype = SOCK_STREAM;
    // The service is always digits here, so no service name has to be looked up.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    std::string service = std::to_string(port);
    if (int failed = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); failed != 0) {
        error = "cannot connect to " + name + ": unknown host (" + gai_strerror(failed) + ")";
        return nullptr;
    }
    int lastError = 0;
    for (addrinfo *at = found; at != nullptr; at = at->ai_next) {
        int fd = Connect(*at, timeoutMs);
        if (fd >= 0) {
            freeaddrinfo(found);
            auto opened = std::make_unique<FdPort>(fd, FdPort::Kind::Socket, name, timeoutMs);
            opened->HintAtAnotherHost();
            return opened;
        }
        // Read before freeaddrinfo, which may change errno. Each failure replaces the one before,
        // so the message tells of the last address tried.
        lastError = errno;
    }
    freeaddrinfo(found);
    error = "cannot connect to " + name + ": " +
            (lastError == ETIMEDOUT ? "no answer within " + std::to_string(timeoutMs) + " ms"
                                    : std::string(std::strerror(lastError)));
    return nullptr;
}

} // namespace quillor::cli
