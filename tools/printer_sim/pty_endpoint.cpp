/*
 * Opens a pseudo-terminal and holds both of its ends until destruction. Restart can throw away
 * what arrives at the master for a while.
 */
#include "pty_endpoint.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace quillor::sim {

PtyEndpoint::~PtyEndpoint()
{
    if (m_slave >= 0) {
        close(m_slave);
    }
    if (m_master >= 0) {
        close(m_master);
    }
}

bool PtyEndpoint::Restart(int milliseconds, int stopFd)
{
    using Clock = std::chrono::steady_clock;
    // A steady clock keeps the wait right when the system time is changed.
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(milliseconds);
    std::uint8_t buffer[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0) {
            return true;
        }
        pollfd fds[2] = {{m_master, POLLIN, 0}, {stopFd, POLLIN, 0}};
        int ready = poll(fds, stopFd >= 0 ? 2 : 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            return true;
        }
        // Checked before any reading, so a stop request ends the wait even while data keeps
        // coming.
        if (stopFd >= 0 && (fds[1].revents & POLLIN) != 0) {
            return false;
        }
        if ((fds[0].revents & POLLIN) != 0 && read(m_master, buffer, sizeof buffer) <= 0) {
            // Nothing to drop after all; wait out the rest without spinning.
            poll(nullptr, 0, 10);
        }
    }
}

std::string PtyEndpoint::Open()
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The slave can be opened only after it has been granted and unlocked.
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        return std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    }
    char path[128];
    if (ptsname_r(m_master, path, sizeof path) != 0) {
        return std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
    }
    m_slavePath = path;
    // Held open here too: on Linux, reading the master fails once no slave is open, which would
    // happen between two hosts.
    m_slave = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0) {
        return m_slavePath + ": " + std::strerror(errno);
    }
    termios mode{};
    if (tcgetattr(m_slave, &mode) == 0) {
        // Raw mode passes bytes unchanged. Otherwise the terminal could turn a host's 0Ah into 0Dh
        // 0Ah and echo the printer's replies back to it.
        cfmakeraw(&mode);
        tcsetattr(m_slave, TCSANOW, &mode);
    }
    return {};
}

} // namespace quillor::sim
