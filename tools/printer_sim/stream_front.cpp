/*
 * Runs one connection at a time between a host's descriptor and the printer. Serve first plays the
 * faults that act before any input, then loops: check the time limits, wait for input or a stop,
 * read a piece, pass it to the printer and write out the replies before reading again. The waits
 * also watch the stop descriptor, if there is one, so a quiet host does not delay a shutdown. The
 * printer outlives the connection and is told of each new one through StartConnection.
 */
#include "stream_front.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillor::sim {
namespace {

constexpr int kBusyPauseMs = 500;
constexpr int kReplyWriteTimeoutMs = 5000;
constexpr std::size_t kReadSize = 4096;

// A descriptor that fstat cannot examine counts as no socket, which selects plain write for the
// replies.
bool IsSocket(int fd)
{
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

} // namespace

const char *StreamEndText(StreamEnd end)
{
    switch (end) {
    case StreamEnd::HostClosed:
        return "the host closed the connection";
    case StreamEnd::Dropped:
        return "the printer dropped the connection (drop-after fault)";
    case StreamEnd::Idle:
        return "the connection was idle too long";
    case StreamEnd::Stopped:
        return "the printer is stopping";
    case StreamEnd::HeldTooLong:
        return "the host held the printer past the hold limit while another host waited";
    case StreamEnd::Failed:
        return "the connection failed";
    }
    return "?";
}

StreamFront::StreamFront(VirtualPrinter &printer, StreamOptions options)
    : m_printer(printer), m_options(options)
{
}

// A signal restarts the poll with the full timeout, so timeoutMs bounds the time since the last
// interruption rather than the whole call.
int StreamFront::Wait(int fd, short events, int timeoutMs)
{
    pollfd fds[2] = {{fd, events, 0}, {m_options.stopFd, POLLIN, 0}};
    // Without a stop descriptor the second entry is left out of the poll, and -1 can no longer be
    // returned.
    nfds_t count = m_options.stopFd >= 0 ? 2 : 1;
    for (;;) {
        int ready = poll(fds, count, timeoutMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return ready == 0 ? 0 : 1; // a failing poll lets the read report the error
        }
        // Input that has arrived is handled before a stop, so that the printer
        // finishes what the host sent before it stops.
        if (fds[0].revents != 0) {
            return 1;
        }
        return count == 2 && (fds[1].revents & POLLIN) != 0 ? -1 : 1;
    }
}

// Pauses without reading. With a stop descriptor, true means the whole time passed; without one,
// polling no descriptors serves as a plain sleep.
bool StreamFront::HoldOff(int milliseconds)
{
    if (m_options.stopFd < 0) {
        poll(nullptr, 0, milliseconds);
        return true;
    }
    pollfd stop = {m_options.stopFd, POLLIN, 0};
    return poll(&stop, 1, milliseconds) == 0;
}

// The zero timeout makes this a glance that does not block, and the waiting connection is not
// accepted here.
bool StreamFront::AnotherHostWaits() const
{
    if (m_options.waitingFd < 0) {
        return false;
    }
    pollfd waiting = {m_options.waitingFd, POLLIN, 0};
    return poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN) != 0;
}

// Empties the printer's reply queue in pieces of up to 4096 bytes. The time limit applies to each
// wait, not to the whole reply, so a slow host that keeps taking bytes is not cut off.
bool StreamFront::WriteReplies(int fd, std::string &error)
{
    std::uint8_t buffer[kReadSize];
    bool socket = IsSocket(fd);
    while (m_printer.PendingReply() > 0) {
        std::size_t n = m_printer.TakeReply(buffer, sizeof buffer);
        std::size_t at = 0;
        while (at < n) {
            if (Wait(fd, POLLOUT, kReplyWriteTimeoutMs) != 1) {
                error = "the host took no reply byte";
                return false;
            }
            // send works only on sockets, so a pseudo-terminal needs write. MSG_NOSIGNAL turns a
            // send to a closed peer into an EPIPE error instead of a SIGPIPE that could end the
            // process.
            ssize_t written = socket ? send(fd, buffer + at, n - at, MSG_NOSIGNAL)
                                     : write(fd, buffer + at, n - at);
            if (written < 0) {
                if (errno == EAGAIN || errno == EINTR) {
                    continue;
                }
                error = std::string("write: ") + std::strerror(errno);
                return false;
            }
            // A write may take only part: with 10 bytes of which 6 are taken, at becomes 6 and the
            // next round offers the other 4.
            at += static_cast<std::size_t>(written);
        }
    }
    return true;
}

StreamEnd StreamFront::Serve(int fd, std::string &error)
{
    m_printer.StartConnection();
    const Faults &faults = m_printer.GetFaults();
    // The whole busy time is spent once, before the first read: busyWrites of 3 gives 3 * 500 =
    // 1500 ms.
    if (faults.busyWrites > 0 && !HoldOff(static_cast<int>(faults.busyWrites) * kBusyPauseMs)) {
        return StreamEnd::Stopped;
    }
    if (faults.dropAfter && *faults.dropAfter == 0) {
        // Dropped before the first command: nothing is read at all.
        return StreamEnd::Dropped;
    }
    // A partialWrite of 1 makes the printer take one byte per read. Larger values are capped below
    // so that a read cannot run past the buffer.
    std::size_t readSize = faults.partialWrite > 0 ? faults.partialWrite : kReadSize;
    std::uint8_t buffer[kReadSize];
    if (readSize > sizeof buffer) {
        readSize = sizeof buffer;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    // Counting from the start means a host that never sends a byte also reaches the idle timeout.
    Clock::time_point lastByte = start;
    // Past the hold limit, whether another host waits is looked at this often.
    constexpr int kHoldCheckMs = 100;
    for (;;) {
        Clock::time_point now = Clock::now();
        auto since = [now](Clock::time_point then) {
            return static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(now - then).count());
        };
        // Ends up as the nearer of the two deadlines, or stays -1, an endless wait, when both
        // limits are off. With idle 30000 and hold 10000, 4 s into the connection and 1 s after
        // the last byte, 29000 and 6000 are left, so the wait is 6000.
        int waitMs = -1;
        if (m_options.idleTimeoutMs > 0) {
            int idleLeft = m_options.idleTimeoutMs - since(lastByte);
            if (idleLeft <= 0) {
                return StreamEnd::Idle;
            }
            waitMs = idleLeft;
        }
        if (m_options.holdLimitMs > 0) {
            int holdLeft = m_options.holdLimitMs - since(start);
            if (holdLeft <= 0 && AnotherHostWaits()) {
                return StreamEnd::HeldTooLong;
            }
            // Once the hold limit has passed with nobody waiting, the connection goes on, and the
            // short slice lets a host that arrives later be noticed.
            int slice = holdLeft > 0 ? holdLeft : kHoldCheckMs;
            waitMs = waitMs < 0 ? slice : std::min(waitMs, slice);
        }
        int ready = Wait(fd, POLLIN, waitMs);
        if (ready < 0) {
            return StreamEnd::Stopped;
        }
        if (ready == 0) {
            continue; // the idle timeout and the hold limit are looked at above
        }
        lastByte = Clock::now();
        ssize_t n = read(fd, buffer, readSize);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            // A reset by the host counts as its closing the connection, with the same EndOfInput
            // call as an orderly end, not as a failure.
            if (errno == ECONNRESET) {
                m_printer.EndOfInput();
                return StreamEnd::HostClosed;
            }
            error = std::string("read: ") + std::strerror(errno);
            return StreamEnd::Failed;
        }
        if (n == 0) {
            m_printer.EndOfInput();
            return StreamEnd::HostClosed;
        }
        m_printer.Receive(buffer, static_cast<std::size_t>(n));
        // Checked before the replies are written, so replies still pending at a drop are not sent.
        if (m_printer.Dropped()) {
            return StreamEnd::Dropped;
        }
        if (!WriteReplies(fd, error)) {
            return StreamEnd::Failed;
        }
    }
}

} // namespace quillor::sim
