// The network printer's port on Windows: raw TCP through Winsock, with the
// same waits and port statuses as on Linux.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>

#include <winsock2.h>
#include <ws2tcpip.h>

#include "Quillor.h"
#include "stop_signals.h"
#include "stop_wait_win32.h"
#include "stream_port.h"
#include "handle_port_win32.h"
#include "tcp_port.h"

namespace quillor::cli {
namespace {

using Clock = std::chrono::steady_clock;

// A connected socket: non-blocking sends and receives, an event of the
// socket's own for the waits, and Winsock's errors mapped to what a
// transfer did. The policy is StreamPort's.
class SocketPort final : public StreamPort {
public:
    SocketPort(SOCKET s, std::string name, int timeoutMs)
        : StreamPort(std::move(name), timeoutMs), m_socket(s), m_ready(WSACreateEvent())
    {
        // The event is set when bytes come, room frees up, or the peer closes.
        if (m_ready != WSA_INVALID_EVENT) {
            WSAEventSelect(m_socket, m_ready, FD_READ | FD_WRITE | FD_CLOSE);
        }
    }
    ~SocketPort() override
    {
        closesocket(m_socket);
        if (m_ready != WSA_INVALID_EVENT) {
            WSACloseEvent(m_ready);
        }
    }
    SocketPort(const SocketPort &) = delete;
    SocketPort &operator=(const SocketPort &) = delete;

private:
    Transfer Receive(std::uint8_t *buffer, std::uint32_t capacity, Clock::time_point until) override
    {
        for (;;) {
            Reset();
            int n = recv(m_socket, reinterpret_cast<char *>(buffer), static_cast<int>(capacity), 0);
            if (n > 0) {
                return Moved(static_cast<std::uint32_t>(n));
            }
            if (n == 0) {
                return Closed();
            }
            if (WSAGetLastError() != WSAEWOULDBLOCK) {
                return Fail("recv", WSAGetLastError());
            }
            if (std::optional<Transfer> end = Wait(until)) {
                return *end;
            }
        }
    }

    Transfer Send(const std::uint8_t *data, std::uint32_t length, Clock::time_point until) override
    {
        for (;;) {
            Reset();
            int n =
                send(m_socket, reinterpret_cast<const char *>(data), static_cast<int>(length), 0);
            if (n > 0) {
                return Moved(static_cast<std::uint32_t>(n));
            }
            if (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK) {
                return Fail("send", WSAGetLastError());
            }
            if (std::optional<Transfer> end = Wait(until)) {
                return *end;
            }
        }
    }

    // Cleared before each try, so that what sets it during the try is seen.
    void Reset()
    {
        if (m_ready != WSA_INVALID_EVENT) {
            WSAResetEvent(m_ready);
        }
    }

    // Waits until the socket's event, until, or a stop: what ends the
    // transfer, or nothing to try it again.
    std::optional<Transfer> Wait(Clock::time_point until)
    {
        DWORD left = MillisecondsUntil(until);
        if (left == 0) {
            return TimeUp();
        }
        // Without an event of its own the socket is tried again in short steps.
        bool own = m_ready != WSA_INVALID_EVENT;
        if (WaitOrStop(own ? m_ready : nullptr, own ? left : std::min<DWORD>(left, 5)) ==
            WaitEnd::Stopped) {
            return Stopped();
        }
        return std::nullopt;
    }

    static Transfer Fail(const char *what, int error)
    {
        std::string why = std::string(what) + ": " + WindowsErrorText(static_cast<DWORD>(error));
        switch (error) {
        case WSAECONNRESET:
        case WSAECONNABORTED:
        case WSAENOTCONN:
        case WSAESHUTDOWN:
        case WSAENETRESET:
            return Closed(why);
        default:
            return Failed(why);
        }
    }

    SOCKET m_socket;
    WSAEVENT m_ready;
};

// What Connect gives in error when a stop ended its wait.
constexpr int kConnectStopped = -1;

// How the connect under way on s stands: nullopt while it goes on, else 0
// once connected or the Winsock error that it failed with.
std::optional<int> ConnectOutcome(SOCKET s)
{
    fd_set done;
    fd_set failed;
    FD_ZERO(&done);
    FD_ZERO(&failed);
    FD_SET(s, &done);
    FD_SET(s, &failed);
    timeval now = {0, 0};
    int ready = select(0, nullptr, &done, &failed, &now);
    if (ready == 0) {
        return std::nullopt;
    }
    if (ready < 0) {
        return WSAGetLastError();
    }
    if (FD_ISSET(s, &failed)) {
        int error = 0;
        int length = sizeof error;
        getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &length);
        return error != 0 ? error : WSAECONNREFUSED;
    }
    return 0;
}

// Waits until the connect under way on s ends, timeoutMs pass, or a stop
// comes (before the wait too), on the socket's FD_CONNECT event beside the
// stop's, or in short steps without one: 0 once connected, else the error,
// WSAETIMEDOUT or kConnectStopped.
int WaitForConnect(SOCKET s, int timeoutMs)
{
    WSAEVENT ended = WSACreateEvent();
    if (ended != WSA_INVALID_EVENT && WSAEventSelect(s, ended, FD_CONNECT) != 0) {
        WSACloseEvent(ended);
        ended = WSA_INVALID_EVENT;
    }
    const bool own = ended != WSA_INVALID_EVENT;
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int error = WSAETIMEDOUT;
    for (;;) {
        if (StopSignal() != 0) {
            error = kConnectStopped;
            break;
        }
        if (std::optional<int> outcome = ConnectOutcome(s)) {
            error = *outcome;
            break;
        }
        DWORD left = MillisecondsUntil(until);
        if (left == 0) {
            break;
        }
        // A stop sets its event; the loop then sees it.
        WaitOrStop(own ? ended : nullptr, own ? left : std::min<DWORD>(left, 5));
    }
    if (own) {
        WSAEventSelect(s, nullptr, 0);
        WSACloseEvent(ended);
    }
    return error;
}

// Connects one address within timeoutMs; the socket, non-blocking, or
// INVALID_SOCKET with the Winsock error in error (kConnectStopped after a
// stop).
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
        if (error != WSAEWOULDBLOCK) {
            closesocket(s);
            return INVALID_SOCKET;
        }
        error = WaitForConnect(s, timeoutMs);
        if (error != 0) {
            closesocket(s);
            return INVALID_SOCKET;
        }
    }
    BOOL yes = TRUE;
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
    if (int failed = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); failed != 0) {
        error = "cannot connect to " + name + ": unknown host (" +
                WindowsErrorText(static_cast<DWORD>(failed)) + ")";
        return nullptr;
    }
    // One bound for all the addresses of the name together.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int lastError = WSAETIMEDOUT;
    for (addrinfo *at = found; at != nullptr; at = at->ai_next) {
        auto left =
            std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            lastError = WSAETIMEDOUT;
            break;
        }
        SOCKET s = Connect(*at, static_cast<int>(left.count()), lastError);
        if (s != INVALID_SOCKET) {
            freeaddrinfo(found);
            auto opened = std::make_unique<SocketPort>(s, name, timeoutMs);
            opened->HintAtAnotherHost();
            return opened;
        }
        if (lastError == kConnectStopped) {
            freeaddrinfo(found);
            error = TcpConnectStopped(name);
            return nullptr;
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
