// The tools' file system calls on Linux and other POSIX systems.
#include "file_system.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillor::tools {
namespace {

int Fd(const OpenFile &file) { return static_cast<int>(file.Handle()); }

// Milliseconds left until limits' deadline, at most 250 ms so that a stop that
// came just before a wait is looked at again soon; 0 once it has passed.
int MsLeft(const WaitLimits &limits)
{
    if (limits.deadline == Clock::time_point::max()) {
        return 250;
    }
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(limits.deadline - Clock::now())
            .count();
    return static_cast<int>(std::clamp<long long>(left, 0, 250));
}

bool Stopped(const WaitLimits &limits) { return limits.stopped && limits.stopped(); }

// A plain name's folder is ".", "/x"'s is "/".
std::string FolderOf(const std::string &path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Writes all of data to fd, waiting within limits when a non-blocking file
// (a FIFO) is full.
std::string WriteAllToFd(int fd, const std::string &data, const WaitLimits &limits)
{
    std::size_t written = 0;
    while (written < data.size()) {
        ssize_t n = write(fd, data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            if (Stopped(limits)) {
                return "stopped by a signal";
            }
            int left = MsLeft(limits);
            if (left == 0) {
                return "its reader took too little before the deadline";
            }
            pollfd ready{fd, POLLOUT, 0};
            poll(&ready, 1, left);
            continue;
        }
        if (n <= 0) {
            return std::strerror(n < 0 ? errno : EIO);
        }
        written += static_cast<std::size_t>(n);
    }
    return {};
}

} // namespace

std::string OpenFile::Close()
{
    if (m_handle == kNone) {
        return {};
    }
    int closed = close(Fd(*this));
    m_handle = kNone;
    // After EINTR the descriptor is gone on Linux; the data may not be.
    return closed == 0 ? std::string() : std::strerror(errno);
}

FileKind KindOfPath(const std::string &path, std::string &error)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return FileKind::Missing;
        }
        error = std::strerror(errno);
        return FileKind::Unknown;
    }
    if (S_ISREG(info.st_mode)) {
        return FileKind::Regular;
    }
    if (S_ISFIFO(info.st_mode)) {
        return FileKind::Fifo;
    }
    return S_ISDIR(info.st_mode) ? FileKind::Directory : FileKind::Other;
}

std::string ReplacedPath(const std::string &path)
{
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
        return path;
    }
    char *resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return path;
    }
    std::string target = resolved;
    std::free(resolved);
    return target;
}

std::string CreateFileBeside(const std::string &target, OpenFile &file, std::string &path)
{
    // A name that no other saver takes: the process, a count and the clock.
    static std::atomic<unsigned> created{0};
    for (int attempt = 0;; ++attempt) {
        path = target + "." + std::to_string(getpid()) + "-" + std::to_string(++created) + "-" +
               std::to_string(Clock::now().time_since_epoch().count() % 1000000) + ".tmp";
        // 0666 less the umask, as any new file; the kernel applies the mask.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST && attempt < 100) {
            continue;
        }
        if (fd < 0) {
            return std::strerror(errno);
        }
        file.Adopt(fd);
        break;
    }
    struct stat existing {};
    if (stat(target.c_str(), &existing) == 0 && fchmod(Fd(file), existing.st_mode & 07777) != 0) {
        std::string error = std::strerror(errno);
        file.Close();
        unlink(path.c_str());
        return error;
    }
    return {};
}

std::string WriteAllTo(OpenFile &file, const std::string &data, const WaitLimits &limits)
{
    return WriteAllToFd(Fd(file), data, limits);
}

std::string SyncFile(OpenFile &file)
{
    return fsync(Fd(file)) == 0 ? std::string() : std::strerror(errno);
}

std::string RenameOver(const std::string &from, const std::string &to)
{
    return std::rename(from.c_str(), to.c_str()) == 0 ? std::string() : std::strerror(errno);
}

std::string RemoveFile(const std::string &path)
{
    return unlink(path.c_str()) == 0 ? std::string() : std::strerror(errno);
}

std::string SyncFolderOf(const std::string &path)
{
    int fd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return std::strerror(errno);
    }
    int synced = fsync(fd);
    int error = errno;
    close(fd);
    return synced == 0 ? std::string() : std::strerror(error);
}

WaitEnd OpenFifoToWrite(const std::string &path, const WaitLimits &limits, OpenFile &file,
                        std::string &error)
{
    // Without a reader a non-blocking open fails with ENXIO: tried again
    // every 10 ms, so that the wait ends at the deadline or the stop.
    for (;;) {
        int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            file.Adopt(fd);
            return WaitEnd::Done;
        }
        if (errno != ENXIO && errno != EINTR) {
            error = std::strerror(errno);
            return WaitEnd::Failed;
        }
        if (Stopped(limits)) {
            return WaitEnd::Stopped;
        }
        int left = MsLeft(limits);
        if (left == 0) {
            return WaitEnd::Deadline;
        }
        poll(nullptr, 0, std::min(left, 10));
    }
}

std::string WriteStandardOutput(const std::string &data)
{
    return WriteAllToFd(STDOUT_FILENO, data, WaitLimits{});
}

std::string OpenToRead(const std::string &path, OpenFile &file)
{
    // O_NONBLOCK: a FIFO opens at once, without waiting for a writer;
    // ReadSome then waits within its limits.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::strerror(errno);
    }
    file.Adopt(fd);
    return {};
}

std::intptr_t StandardInputHandle() { return STDIN_FILENO; }

WaitEnd ReadSome(std::intptr_t handle, char *buffer, std::size_t capacity, const WaitLimits &limits,
                 std::size_t &count, std::string &error)
{
    const int fd = static_cast<int>(handle);
    count = 0;
    for (;;) {
        if (Stopped(limits)) {
            return WaitEnd::Stopped;
        }
        pollfd ready{fd, POLLIN, 0};
        int polled = poll(&ready, 1, MsLeft(limits));
        if (polled < 0 && errno != EINTR) {
            error = std::strerror(errno);
            return WaitEnd::Failed;
        }
        if (polled > 0) {
            ssize_t n = read(fd, buffer, capacity);
            if (n >= 0) {
                count = static_cast<std::size_t>(n);
                return WaitEnd::Done;
            }
            if (errno != EAGAIN && errno != EINTR) {
                error = std::strerror(errno);
                return WaitEnd::Failed;
            }
        }
        if (polled == 0 && MsLeft(limits) == 0) {
            return Stopped(limits) ? WaitEnd::Stopped : WaitEnd::Deadline;
        }
    }
}

} // namespace quillor::tools
