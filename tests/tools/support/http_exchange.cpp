/*
 * Writes HTTP/1.1 requests as text to a loopback socket, takes the raw answer apart, and counts
 * the connections made to a listener of its own. Exchange asks for Connection: close, so it
 * collects bytes until the stream ends or the time is up, and parses only then. ProbePrinter's
 * thread and the test's share one listening socket and one atomic count: both empty the queue
 * through Connections, and the destructor joins the thread before it closes the socket.
 */
#include "http_exchange.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillor::test {
namespace {

using Clock = std::chrono::steady_clock;

int Connect(unsigned port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Never negative, since poll takes a negative timeout as no limit. Less than a millisecond rounds
// down to 0, which Exchange takes as time up.
int RemainingMs(Clock::time_point end)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

std::string Lower(std::string text)
{
    // tolower is undefined for negative values other than EOF, hence the unsigned parameter.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The body of a chunked answer.
std::string Unchunk(const std::string &raw)
{
    std::string body;
    std::size_t at = 0;
    while (at < raw.size()) {
        std::size_t end = raw.find("\r\n", at);
        if (end == std::string::npos) {
            break;
        }
        // For "4\r\nquil\r\n0\r\n\r\n", end is 1 and size 4, the data starts at 3, and at moves to
        // 1 + 2 + 4 + 2 = 9, where size 0 ends the body. stoul stops at the first character that
        // is no hex digit, so an extension after the size is passed over.
        std::size_t size = std::stoul(raw.substr(at, end - at), nullptr, 16);
        if (size == 0) {
            break;
        }
        body += raw.substr(end + 2, size);
        at = end + 2 + size + 2;
    }
    return body;
}

} // namespace

HttpReply Exchange(unsigned port, const HttpCall &call, int timeoutMs)
{
    HttpReply reply;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int fd = Connect(port);
    if (fd < 0) {
        reply.error = std::string("cannot connect: ") + std::strerror(errno);
        return reply;
    }
    std::string request = call.method + " " + call.path + " HTTP/1.1\r\n";
    bool hasHost = false;
    for (const std::string &header : call.headers) {
        hasHost = hasHost || Lower(header).rfind("host:", 0) == 0;
        request += header + "\r\n";
    }
    if (!hasHost) {
        request += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    }
    if (!call.body.empty()) {
        request += "Content-Length: " + std::to_string(call.body.size()) + "\r\n";
    }
    request += "Connection: close\r\n\r\n" + call.body;
    std::size_t sent = 0;
    while (sent < request.size()) {
        // Without MSG_NOSIGNAL, sending to a peer that has closed would raise SIGPIPE, which by
        // default ends the test program.
        ssize_t put = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (put <= 0) {
            break; // the service may refuse before reading the body
        }
        sent += static_cast<std::size_t>(put);
    }
    std::string raw;
    char buffer[65536];
    for (;;) {
        pollfd wait = {fd, POLLIN, 0};
        int left = RemainingMs(end);
        // Each wait gets only what is left of the whole time, so an answer that trickles in cannot
        // stretch it. What came before is still parsed below: a reply can hold both a status and
        // this error.
        if (left == 0 || poll(&wait, 1, left) <= 0) {
            reply.error = "no whole answer within " + std::to_string(timeoutMs) + " ms";
            break;
        }
        ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
        if (got <= 0) {
            break;
        }
        raw.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    std::size_t headEnd = raw.find("\r\n\r\n");
    if (headEnd == std::string::npos || raw.rfind("HTTP/1.1 ", 0) != 0) {
        if (reply.error.empty()) {
            reply.error = "no answer: " + raw.substr(0, 200);
        }
        return reply;
    }
    reply.status = std::atoi(raw.c_str() + 9);
    std::size_t at = raw.find("\r\n") + 2;
    while (at < headEnd) {
        // Always found: the last header's line break is the first half of the blank line at
        // headEnd.
        std::size_t lineEnd = raw.find("\r\n", at);
        std::string line = raw.substr(at, lineEnd - at);
        std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            reply.headers[Lower(line.substr(0, colon))] = value;
        }
        at = lineEnd + 2;
    }
    reply.body = raw.substr(headEnd + 4);
    // operator[] adds an empty transfer-encoding to reply.headers when the answer had none.
    if (Lower(reply.headers["transfer-encoding"]) == "chunked") {
        reply.body = Unchunk(reply.body);
    }
    return reply;
}

int OpenIdleConnection(unsigned port) { return Connect(port); }

void CloseConnection(int fd)
{
    if (fd >= 0) {
        close(fd);
    }
}

ProbePrinter::ProbePrinter()
{
    // Non-blocking, because Connections accepts until accept4 fails: a blocking socket would hang
    // it once the queue is empty. Port 0 lets the kernel choose, and getsockname reads the choice
    // back.
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr *>(&address), size) == 0 &&
        listen(m_fd, 16) == 0 &&
        getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &size) == 0) {
        m_port = ntohs(address.sin_port);
    }
    m_thread = std::thread([this] { Accept(); });
}

ProbePrinter::~ProbePrinter()
{
    m_stop = true;
    m_thread.join();
    if (m_fd >= 0) {
        close(m_fd);
    }
}

std::string ProbePrinter::PortText() const { return "tcp://127.0.0.1:" + std::to_string(m_port); }

int ProbePrinter::Connections()
{
    // What is still waiting to be accepted counts too.
    for (int fd; (fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
        close(fd);
        ++m_accepted;
    }
    return m_accepted;
}

void ProbePrinter::Accept()
{
    while (!m_stop) {
        pollfd wait = {m_fd, POLLIN, 0};
        // Waits 20 ms at most, so that the thread soon sees m_stop and the destructor's join
        // returns.
        if (poll(&wait, 1, 20) > 0) {
            Connections();
        }
    }
}

} // namespace quillor::test
