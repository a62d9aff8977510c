// The listening socket of the virtual printer's TCP server.
#pragma once

#include <string>

namespace quillor::sim {

class TcpListener {
public:
    TcpListener() = default;
    ~TcpListener();
    TcpListener(const TcpListener &) = delete;
    TcpListener &operator=(const TcpListener &) = delete;

    // Listens on host:port ("127.0.0.1", "::1", "localhost"; port 0 lets the
    // system choose). Returns an error text, empty on success.
    std::string Listen(const std::string &host, const std::string &port);

    // "127.0.0.1:9100" or "[::1]:9100": the address actually bound.
    const std::string &Address() const { return m_address; }
    // The listening socket, non-blocking: readable while a host waits to be
    // accepted.
    int Fd() const { return m_fd; }
    // The listening socket has TCP_NODELAY, which every connection it
    // accepts takes on (Linux copies it to the accepted socket).
    bool AcceptsNoDelay() const { return m_noDelay; }

private:
    int m_fd = -1;
    bool m_noDelay = false;
    std::string m_address;
};

// "127.0.0.1:40000" or "[::1]:40000" of a socket address of length bytes.
std::string AddressText(const void *address, unsigned length);

} // namespace quillor::sim
