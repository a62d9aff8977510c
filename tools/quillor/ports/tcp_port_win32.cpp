// The network printer's port on Windows: raw TCP through Winsock, with the
// same waits and port statuses as on Linux.
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>

#include <winsock2.h>
#include <ws2tcpip.h>

#include "Quillor.h"
#include "command_deadline.h"
#include "handle_port_win32.h"
#include "tcp_port.h"

namespace quillor::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Rounds down to whole milliseconds and stops at 0: 1.9 ms left gives 1, and a deadline already
// past gives 0, which turns WaitReady into a check that does not wait.
int MillisecondsUntil(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits until s is readable (or writable), closed or failed, or waitMs pass;
// true when ready.
bool WaitReady(SOCKET s, bool write, int waitMs)
{
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(s, &ready);
    FD_SET(s, &failed);
    // select takes seconds and microseconds: 2500 ms becomes 2 s and 500000 us.
    timeval wait = {waitMs / 1000, (waitMs % 1000) * 1000};
    int count = select(0, write ? nullptr : &ready, write ? &ready : nullptr, &failed, &wait);
    // A failed select gives a negative count and is also reported as ready; the recv or send that
    // follows then meets the error and reports it.
    return count != 0;
}

// Owns one connected socket. Two limits end a wait: m_replyDeadline, moved on by Prepare and by
// each successful Read or Write, and m_deadline, set from outside, which caps the waits. Prepare,
// Read and Write test m_deadline first, so once it has passed they fail without touching the
// socket.
class SocketPort : public Port {
public:
    // Takes over s, which must already be non-blocking, since Prepare reads until recv would
    // block. m_replyDeadline starts at the present moment, so a Read with the default timeout
    // before any Prepare or Write finds only what has already arrived.
    SocketPort(SOCKET s, std::string name, int timeoutMs)
        : m_socket(s), m_name(std::move(name)), m_timeoutMs(timeoutMs),
          m_replyDeadline(Clock::now())
    {
    }
    ~SocketPort() override { closesocket(m_socket); }
    // Not copyable, because two copies would close the same socket.
    SocketPort(const SocketPort &) = delete;
    SocketPort &operator=(const SocketPort &) = delete;

    // Empties the receive buffer so that the next Read is not handed a reply to an earlier
    // command. The bytes stay available through LastDrained.
    std::uint32_t Prepare() override
    {
        m_drained.clear();
        m_lastError.clear();
        if (m_deadline.Passed()) {
            return PastDeadline();
        }
        char buffer[256];
        for (;;) {
            int n = recv(m_socket, buffer, sizeof buffer, 0);
            if (n > 0) {
                m_drained.insert(m_drained.end(), buffer, buffer + n);
                continue;
            }
            if (n == 0) {
                return Closed();
            }
            // Nothing more is waiting: the normal way out of the loop.
            if (WSAGetLastError() == WSAEWOULDBLOCK) {
                break;
            }
            return Fail("recv", WSAGetLastError());
        }
        // The time for a reply starts here, after the draining.
        m_replyDeadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
        return QUILLOR_PORT_OK;
    }

    std::uint32_t Read(std::uint8_t *buffer, std::uint32_t capacity, std::uint32_t *count,
                       std::int32_t timeout) override
    {
        *count = 0;
        if (m_deadline.Passed()) {
            return PastDeadline();
        }
        // The default wait runs to m_replyDeadline and not for a fresh period: with m_timeoutMs at
        // 3000, a Read that starts 1000 ms after Prepare has 2000 ms left. An explicit timeout
        // counts from now. Cap applies the command's deadline to both.
        Clock::time_point deadline =
            m_deadline.Cap(timeout == QUILLOR_PORT_WAIT_DEFAULT || timeout < 0
                               ? m_replyDeadline
                               : Clock::now() + std::chrono::milliseconds(timeout));
        for (;;) {
            if (!WaitReady(m_socket, false, MillisecondsUntil(deadline))) {
                // The wait may have been cut short by the command's deadline, which is an I/O
                // error and not a timeout, so that is tested first.
                if (m_deadline.Passed()) {
                    return PastDeadline();
                }
                m_lastError =
                    m_name + ": no reply byte within " + std::to_string(m_timeoutMs) + " ms";
                return QUILLOR_PORT_TIMEOUT;
            }
            int n = recv(m_socket, reinterpret_cast<char *>(buffer), static_cast<int>(capacity), 0);
            if (n > 0) {
                *count = static_cast<std::uint32_t>(n);
                m_replyDeadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
                return QUILLOR_PORT_OK;
            }
            // recv returns 0 when the other side has closed the connection in an orderly way.
            if (n == 0) {
                return Closed();
            }
            // Being reported ready and then finding nothing is no failure. The loop waits again
            // for the same deadline, so the total wait does not grow.
            if (WSAGetLastError() != WSAEWOULDBLOCK) {
                return Fail("recv", WSAGetLastError());
            }
        }
    }

    std::uint32_t Write(const std::uint8_t *data, std::uint32_t length, std::uint32_t *count,
                        std::int32_t timeout) override
    {
        *count = 0;
        if (m_deadline.Passed()) {
            return PastDeadline();
        }
        // Unlike in Read, the default here is a full m_timeoutMs from now.
        int waitMs = timeout == QUILLOR_PORT_WAIT_DEFAULT || timeout < 0 ? m_timeoutMs : timeout;
        Clock::time_point deadline =
            m_deadline.Cap(Clock::now() + std::chrono::milliseconds(waitMs));
        for (;;) {
            if (WaitReady(m_socket, true, MillisecondsUntil(deadline))) {
                // send may take only part of the data. The method returns after the first bytes
                // taken, and the caller has to offer the rest again, starting at *count.
                int n = send(m_socket, reinterpret_cast<const char *>(data),
                             static_cast<int>(length), 0);
                if (n > 0) {
                    *count = static_cast<std::uint32_t>(n);
                    // The printer gets the full time to reply, counted from the last bytes it
                    // took.
                    m_replyDeadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
                    return QUILLOR_PORT_OK;
                }
                if (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK) {
                    return Fail("send", WSAGetLastError());
                }
            }
            if (m_deadline.Passed()) {
                return PastDeadline();
            }
            // The clock decides, not WaitReady: its wait is rounded down and can end a fraction of
            // a millisecond early, and send can still say it would block. Busy means that this
            // call sent nothing, so the same bytes can be offered again.
            if (Clock::now() >= deadline) {
                m_lastError =
                    m_name + ": the printer took no byte within " + std::to_string(waitMs) + " ms";
                return QUILLOR_PORT_BUSY;
            }
        }
    }

    void SetDeadline(Clock::time_point deadline, int deadlineMs) override
    {
        m_deadline.Set(deadline, deadlineMs);
    }
    std::string Name() const override { return m_name; }
    std::string LastError() const override { return m_lastError; }
    const Bytes &LastDrained() const override { return m_drained; }

private:
    std::uint32_t PastDeadline()
    {
        m_lastError = m_deadline.Message(m_name);
        return QUILLOR_PORT_IO_ERROR;
    }

    std::uint32_t Closed()
    {
        m_lastError = m_name + ": the printer closed the connection";
        return QUILLOR_PORT_CLOSED;
    }

    std::uint32_t Fail(const char *what, int error)
    {
        m_lastError = m_name + ": " + what + ": " + WindowsErrorText(static_cast<DWORD>(error));
        // These codes mean that the connection is gone, the same outcome as a recv of 0, so they
        // share its status. Other errors do not show that and become an I/O error.
        switch (error) {
        case WSAECONNRESET:
        case WSAECONNABORTED:
        case WSAENOTCONN:
        case WSAESHUTDOWN:
        case WSAENETRESET:
            return QUILLOR_PORT_CLOSED;
        default:
            return QUILLOR_PORT_IO_ERROR;
        }
    }

    SOCKET m_socket;
    std::string m_name;
    int m_timeoutMs;
    std::string m_lastError;
    // LastDrained hands out a reference to this, so the next Prepare changes what a holder of it
    // sees.
    Bytes m_drained;
    Clock::time_point m_replyDeadline;
    CommandDeadline m_deadline;
};

// Connects one address within timeoutMs; the socket, non-blocking, or
// INVALID_SOCKET with the Winsock error in error.
SOCKET Connect(const addrinfo &address, int timeoutMs, int &error)
{
    SOCKET s = socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (s == INVALID_SOCKET) {
        error = WSAGetLastError();
        return INVALID_SOCKET;
    }
    u_long nonBlocking = 1;
    // FIONBIO is an unsigned constant that the declaration takes as long.
    ioctlsocket(s, static_cast<long>(static_cast<int>(FIONBIO)), &nonBlocking);
    if (connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
        error = WSAGetLastError();
        // WSAEWOULDBLOCK is how Winsock says that the connection is under way, where Linux says
        // EINPROGRESS.
        if (error != WSAEWOULDBLOCK) {
            closesocket(s);
            return INVALID_SOCKET;
        }
        fd_set done;
        fd_set failed;
        FD_ZERO(&done);
        FD_ZERO(&failed);
        FD_SET(s, &done);
        FD_SET(s, &failed);
        timeval wait = {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        // Winsock reports a successful connect in the write set and a failed one in the except
        // set; without the latter, a refused connection would look like silence until the timeout.
        int ready = select(0, nullptr, &done, &failed, &wait);
        // error still holds WSAEWOULDBLOCK from connect; unless it is cleared, a success would be
        // closed as a failure below.
        error = 0;
        if (ready == 0) {
            error = WSAETIMEDOUT;
        } else if (ready < 0) {
            error = WSAGetLastError();
        } else if (FD_ISSET(s, &failed)) {
            int length = sizeof error;
            getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &length);
            // The except set has already shown a failure, so 0 must not get through: the test
            // below would take it for success.
            error = error != 0 ? error : WSAECONNREFUSED;
        }
        if (error != 0) {
            closesocket(s);
            return INVALID_SOCKET;
        }
    }
    BOOL yes = TRUE;
    // Small writes go out at once instead of waiting to be joined.
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&yes), sizeof yes);
    return s;
}

} // namespace

std::unique_ptr<Port> OpenTcpPort(const std::string &host, unsigned port, int timeoutMs,
                                  std::string &error)
{
    std::string name = TcpPortName(host, port);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    std::string service = std::to_string(port);
    // On Windows getaddrinfo returns Winsock error codes, so WindowsErrorText can word them.
    if (int failed = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); failed != 0) {
        error = "cannot connect to " + name + ": unknown host (" +
                WindowsErrorText(static_cast<DWORD>(failed)) + ")";
        return nullptr;
    }
    int lastError = 0;
    // Each address gets the full timeoutMs. The first that connects wins and its socket passes to
    // SocketPort; if none does, lastError is from the last one tried.
    for (addrinfo *at = found; at != nullptr; at = at->ai_next) {
        SOCKET s = Connect(*at, timeoutMs, lastError);
        if (s != INVALID_SOCKET) {
            freeaddrinfo(found);
            return std::make_unique<SocketPort>(s, name, timeoutMs);
        }
    }
    freeaddrinfo(found);
    error = "cannot connect to " + name + ": " +
            (lastError == WSAETIMEDOUT
                 ? "no answer within " + std::to_string(timeoutMs) +
                       " ms (is the printer on? does the Windows firewall let quillor.exe out?)"
                 : WindowsErrorText(static_cast<DWORD>(lastError)));
    return nullptr;
}

} // namespace quillor::cli
