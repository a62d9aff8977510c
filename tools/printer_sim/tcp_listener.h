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
    // The listening socket: readable while a host waits to be served.
    int Fd() const { return m_fd; }

    // Waits for the next connection. Returns its descriptor, or -1 when
    // stopFd became readable or accepting failed (error says which).
    int Accept(int stopFd, std::string &peer, std::string &error);

private:
    int m_fd = -1;
    std::string m_address;
};

} // namespace quillor::sim
