/*
 * Opens a pseudo-terminal pair and collects what is written to its slave side by polling the
 * master.
 */
#include "screen.h"

#include <cstddef>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace quillor::test {

Screen::Screen()
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The slave can be opened only after grantpt and unlockpt; if a step fails, m_slave stays -1.
    if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0) {
        m_slave = open(ptsname(m_master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
}

Screen::~Screen()
{
    for (int fd : {m_slave, m_master}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

std::string Screen::Shown() const
{
    std::string shown;
    char buffer[4096];
    pollfd wait = {m_master, POLLIN, 0};
    // The 100 ms start anew after each read, so steady output keeps the loop going.
    while (poll(&wait, 1, 100) > 0) {
        ssize_t n = read(m_master, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        shown.append(buffer, static_cast<std::size_t>(n));
    }
    std::string text;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // Done on the gathered text, so a CR LF split between two reads is still joined; a lone CR
        // is kept.
        if (!(shown[i] == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n')) {
            text += shown[i];
        }
    }
    return text;
}

} // namespace quillor::test
