/*
 * Opens a pseudo-terminal master and then its slave, and closes both on destruction. When a step
 * of opening fails, what was opened before stays in the members, so the destructor still releases
 * it.
 */
#include "pty_endpoint.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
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

std::string PtyEndpoint::Open()
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        return std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    }
    char path[128];
    if (ptsname_r(m_master, path, sizeof path) != 0) {
        return std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
    }
    m_slavePath = path;
    m_slave = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0) {
        return m_slavePath + ": " + std::strerror(errno);
    }
    termios mode{};
    if (tcgetattr(m_slave, &mode) == 0) {
        // Raw mode stops the terminal from echoing, buffering by line or translating the bytes
        // that pass between host and printer.
        cfmakeraw(&mode);
        tcsetattr(m_slave, TCSANOW, &mode);
    }
    return {};
}

} // namespace quillor::sim
