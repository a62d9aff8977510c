// The state file's lock on Linux and other POSIX systems: flock on a lock
// file beside it.
#include "state_save.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

namespace quillor::sim {

StateLock::~StateLock()
{
    if (m_handle >= 0) {
        close(static_cast<int>(m_handle)); // releases the lock
    }
}

std::string StateLock::Take(const std::string &statePath)
{
    const std::string lockPath = statePath + ".lock";
    int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return lockPath + ": cannot be opened: " + std::strerror(errno);
    }
    m_handle = fd;
    for (int waited = 0;; waited += 10) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return {};
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return lockPath + ": cannot be locked: " + std::strerror(errno);
        }
        if (waited >= kStateLockWaitMs) {
            return lockPath + ": another process holds it for more than " +
                   std::to_string(kStateLockWaitMs / 1000) + " s";
        }
        poll(nullptr, 0, 10);
    }
}

} // namespace quillor::sim
