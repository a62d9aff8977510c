// The policy that every port over a byte stream shares, on every platform:
// the wait that a timeout argument means, the command's deadline, the bounded
// drain before a command, the reply received since it, a closed line that
// stays closed, a line that takes nothing (flow control, a printer that does
// not read) as BUSY, and the words of each failure (port.h). A platform's
// port supplies only Receive and Send: one transfer, waited for until a given
// time, with its own errors mapped to an Outcome.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "command_deadline.h"
#include "port.h"

namespace quillor::cli {

class StreamPort : public Port {
public:
    using Clock = std::chrono::steady_clock;

    // The most stale input that Prepare drops before it calls the printer one
    // that keeps sending, and the longest it drains.
    static constexpr std::size_t kMaxDrainBytes = 4096;
    static constexpr int kMaxDrainMs = 200;
    // Once stale input came, the drain goes on until the line has been quiet
    // this long, so that a device sending without pause (slower than the
    // drain reads, or paused by the scheduler) is still seen as one that
    // keeps sending. A line with nothing waiting costs no wait.
    static constexpr int kDrainQuietMs = 50;
    // A reply's receive that found nothing more waiting (no byte, no end of
    // the stream) stands for the drain of a command prepared this soon after
    // it with nothing sent in between: both look at the same queue, with only
    // the library's own work between the two looks, and the drain's receive
    // is saved.
    static constexpr std::chrono::microseconds kEmptyInputFresh{1000};

    std::uint32_t Prepare() final;
    std::uint32_t Read(std::uint8_t *buffer, std::uint32_t capacity, std::uint32_t *count,
                       std::int32_t timeout) final;
    std::uint32_t Write(const std::uint8_t *data, std::uint32_t length, std::uint32_t *count,
                        std::int32_t timeout) final;
    void SetDeadline(Clock::time_point deadline, int deadlineMs) final;
    std::string Name() const final { return m_name; }
    std::string LastError() const final { return m_lastError; }
    const Bytes &LastDrained() const final { return m_drained; }
    const Bytes &LastReceived() const final { return m_received; }

    // A timeout or a close on a connection that has brought no byte yet adds
    // that another host may hold the printer (a network printer serves one
    // connection at a time and keeps the next waiting, silent, or closes it
    // when too many wait).
    void HintAtAnotherHost() { m_hintAtAnotherHost = true; }

protected:
    // What one transfer of the platform did.
    enum class Outcome {
        Moved,   // count bytes moved, at least one
        TimeUp,  // none by the time given: nothing came, or the line took nothing
        Closed,  // the printer closed the connection, or the device went away
        Stopped, // a stop signal ended the wait
        Failed,  // any other failure
    };
    struct Transfer {
        Outcome outcome = Outcome::TimeUp;
        std::uint32_t count = 0;
        // For Moved: nothing more waited when the transfer returned, as the
        // platform knows for sure (a TCP socket's receive that tells it).
        bool inputEmptied = false;
        // For Failed: what failed, "recv: Network is unreachable"; for
        // Closed, how it showed, "recv: Connection reset by peer", or empty.
        std::string why;
    };
    static Transfer Moved(std::uint32_t count, bool inputEmptied = false)
    {
        return {Outcome::Moved, count, inputEmptied, {}};
    }
    static Transfer TimeUp() { return {}; }
    static Transfer Stopped() { return {Outcome::Stopped, 0, false, {}}; }
    static Transfer Closed(std::string why = {})
    {
        return {Outcome::Closed, 0, false, std::move(why)};
    }
    static Transfer Failed(std::string why) { return {Outcome::Failed, 0, false, std::move(why)}; }

    // timeoutMs: the port's own timeout.
    StreamPort(std::string name, int timeoutMs);

    // Reads at most capacity bytes of what has come, first waiting until a
    // byte is there or until passes (no wait for a time already past: the
    // drain before a command). A stop
    // signal that arrives during the wait ends it (Stopped).
    virtual Transfer Receive(std::uint8_t *buffer, std::uint32_t capacity,
                             Clock::time_point until) = 0;
    // Writes as much of data as the line takes, waiting until it takes a byte
    // or until passes: a line held by flow control, or a printer that reads
    // nothing, is TimeUp. A stop signal ends the wait as for Receive.
    virtual Transfer Send(const std::uint8_t *data, std::uint32_t length,
                          Clock::time_point until) = 0;
    // Drops what the driver still holds of the input once the drain is done
    // (a terminal's or a COM port's buffer); nothing for other ports.
    virtual void DropInput() {}

private:
    // The status of a call that may not touch the line: once it closed, or
    // after the deadline; nothing otherwise.
    std::optional<std::uint32_t> Refusal();
    std::uint32_t Fail(const Transfer &transfer);
    std::uint32_t PastDeadline();
    std::uint32_t NoReply(int waitMs);
    // That another host may hold the printer, when HintAtAnotherHost was
    // asked for and nothing has come on the connection; empty otherwise.
    std::string AnotherHostHint() const;
    // Notes a byte that came, for LastReceived and the hint.
    void Received(const std::uint8_t *bytes, std::uint32_t count);

    std::string m_name;
    int m_timeoutMs;
    std::string m_lastError;
    Bytes m_drained;
    Bytes m_received; // since the last Prepare, at most kMaxDrainBytes
    CommandDeadline m_deadline;
    // A reply is waited for from the last byte written or read: each read of
    // a reply waits only for what is left of that time, so a printer that
    // stays silent costs one timeout, not one per read of the library.
    Clock::time_point m_replyDeadline;
    // Once closed, every later call says so without touching the line: the
    // connection does not come back within a run.
    bool m_closed = false;
    std::string m_closedError;
    bool m_anyReceived = false;
    bool m_hintAtAnotherHost = false;
    // When the last transfer was a receive that emptied the input; nothing
    // once anything else touched the line since.
    std::optional<Clock::time_point> m_inputEmptiedAt;
};

} // namespace quillor::cli
