// A pseudo-terminal pair whose master side the virtual printer serves, so
// that a host can open the slave side as a serial port or a device file.
#pragma once

#include <string>

namespace quillor::sim {

class PtyEndpoint {
public:
    PtyEndpoint() = default;
    ~PtyEndpoint();
    PtyEndpoint(const PtyEndpoint &) = delete;
    PtyEndpoint &operator=(const PtyEndpoint &) = delete;

    // Opens the pair and puts the terminal in raw mode. The printer keeps the
    // slave open itself, so that the master does not hang up while no host
    // has it open. Returns an error text, empty on success.
    std::string Open();

    int MasterFd() const { return m_master; }
    // "/dev/pts/7": the path a host opens.
    const std::string &SlavePath() const { return m_slavePath; }

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
};

} // namespace quillor::sim
