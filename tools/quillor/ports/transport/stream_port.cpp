/*
 * Turns single transfers of a platform into the port's Prepare, Read and Write, with their
 * statuses and error words. Each of the three first asks Refusal whether the line may be touched
 * at all, then waits in Receive or Send, bounded by the command's deadline, and hands closes,
 * stops and failures to Fail. Prepare starts a command by emptying the records of the last one,
 * and m_replyDeadline, moved on by Prepare and by each Write or Read that moves bytes, carries the
 * time left for the reply from call to call.
 */
#include "stream_port.h"

#include <algorithm>
#include <utility>

#include "Quillor.h"
#include "stop_signals.h"

namespace quillor::cli {
namespace {

bool IsPortTimeout(std::int32_t timeout)
{
    // A timeout of 0 is not the port's own: it is a given wait that ends at once.
    return timeout == QUILLOR_PORT_WAIT_DEFAULT || timeout < 0;
}

} // namespace

StreamPort::StreamPort(std::string name, int timeoutMs)
    : m_name(std::move(name)), m_timeoutMs(timeoutMs), m_replyDeadline(Clock::now())
{
}

void StreamPort::SetDeadline(Clock::time_point deadline, int deadlineMs)
{
    m_deadline.Set(deadline, deadlineMs);
}

std::uint32_t StreamPort::PastDeadline()
{
    m_lastError = m_deadline.Message(m_name);
    return QUILLOR_PORT_IO_ERROR;
}

std::string StreamPort::AnotherHostHint() const
{
    // m_anyReceived is never reset, so one byte returned by Read silences the hint for the rest of
    // the connection.
    if (!m_hintAtAnotherHost || m_anyReceived) {
        return {};
    }
    return "nothing has come on this connection: another host may hold the printer, which "
           "serves one host at a time";
}

std::uint32_t StreamPort::NoReply(int waitMs)
{
    m_lastError = m_name + ": no reply byte within " + std::to_string(waitMs) + " ms";
    if (std::string hint = AnotherHostHint(); !hint.empty()) {
        m_lastError += " (" + hint + ")";
    }
    return QUILLOR_PORT_TIMEOUT;
}

std::uint32_t StreamPort::Fail(const Transfer &transfer)
{
    switch (transfer.outcome) {
    case Outcome::Closed: {
        // A network printer that serves another host may close a new
        // connection at once rather than keep it waiting.
        std::string notes = transfer.why;
        if (std::string hint = AnotherHostHint(); !hint.empty()) {
            notes += (notes.empty() ? "" : "; ") + hint;
        }
        m_closed = true;
        // The text is kept apart from m_lastError because Prepare clears that one; Refusal copies
        // it back for each later call.
        m_closedError = m_name + ": the printer closed the connection" +
                        (notes.empty() ? "" : " (" + notes + ")");
        m_lastError = m_closedError;
        return QUILLOR_PORT_CLOSED;
    }
    case Outcome::Stopped:
        m_lastError = "stopped by " + SignalName(StopSignal());
        return QUILLOR_PORT_IO_ERROR;
    // Only Failed arrives here, since the callers handle Moved and TimeUp themselves. m_closed
    // stays false, so the next call tries the line again.
    default:
        m_lastError = m_name + ": " + transfer.why;
        return QUILLOR_PORT_IO_ERROR;
    }
}

std::optional<std::uint32_t> StreamPort::Refusal()
{
    // Tested before the deadline, so a closed line still answers CLOSED once the deadline has
    // passed.
    if (m_closed) {
        m_lastError = m_closedError;
        return QUILLOR_PORT_CLOSED;
    }
    if (m_deadline.Passed()) {
        return PastDeadline();
    }
    return std::nullopt;
}

void StreamPort::Received(const std::uint8_t *bytes, std::uint32_t count)
{
    m_anyReceived = true;
    // The inner min keeps the unsigned subtraction from wrapping. With 4000 bytes held and 256
    // coming, 4096 - 4000 = 96 are kept; with 4096 held, none.
    std::size_t keep =
        std::min<std::size_t>(count, kMaxDrainBytes - std::min(kMaxDrainBytes, m_received.size()));
    m_received.insert(m_received.end(), bytes, bytes + keep);
    m_replyDeadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
}

std::uint32_t StreamPort::Prepare()
{
    // Cleared before the refusal, so that a refused command does not show the bytes of the one
    // before it.
    m_drained.clear();
    m_received.clear();
    m_lastError.clear();
    if (std::optional<std::uint32_t> refused = Refusal()) {
        return *refused;
    }
    // The mark serves one Prepare only: it is reset on both paths, and the next one needs a new
    // receive that emptied the input.
    if (m_inputEmptiedAt && Clock::now() - *m_inputEmptiedAt <= kEmptyInputFresh) {
        // The reply's own receive found nothing more waiting a moment ago.
        m_inputEmptiedAt.reset();
        DropInput();
        m_replyDeadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
        return QUILLOR_PORT_OK;
    }
    m_inputEmptiedAt.reset();
    // Bounded in bytes and in time: a device that never stops sending (a
    // wrong device, a printer stuck in a loop) is a failure, not a hang.
    const Clock::time_point drainEnd =
        m_deadline.Cap(Clock::now() + std::chrono::milliseconds(kMaxDrainMs));
    std::size_t total = 0;
    std::uint8_t buffer[256];
    for (;;) {
        // Exactly 4096 bytes still pass. One more receive of up to 256 can follow, so total ends
        // at 4352 at most.
        if (total > kMaxDrainBytes || Clock::now() >= drainEnd) {
            if (m_deadline.Passed()) {
                return PastDeadline();
            }
            m_lastError = m_name + ": the printer keeps sending: " + std::to_string(total) +
                          " bytes came unasked before the command (is this the printer's port?)";
            return QUILLOR_PORT_IO_ERROR;
        }
        const Clock::time_point now = Clock::now();
        // The first look does not wait. After a byte the line gets 50 ms to fall quiet, but never
        // beyond drainEnd: if the last byte came 180 ms into the drain, the wait ends at 200 ms,
        // not at 230.
        Transfer got = Receive(
            buffer, sizeof buffer,
            total == 0 ? now : std::min(drainEnd, now + std::chrono::milliseconds(kDrainQuietMs)));
        if (got.outcome == Outcome::TimeUp) {
            break;
        }
        if (got.outcome != Outcome::Moved) {
            return Fail(got);
        }
        total += got.count;
        // total counts everything that was dropped, while m_drained holds only the first 4096
        // bytes of it.
        std::size_t keep = std::min<std::size_t>(
            got.count, kMaxDrainBytes - std::min(kMaxDrainBytes, m_drained.size()));
        m_drained.insert(m_drained.end(), buffer, buffer + keep);
    }
    DropInput();
    // The reply's time starts afresh here, so the drain does not use any of it up.
    m_replyDeadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
    return QUILLOR_PORT_OK;
}

std::uint32_t StreamPort::Read(std::uint8_t *buffer, std::uint32_t capacity, std::uint32_t *count,
                               std::int32_t timeout)
{
    *count = 0;
    if (std::optional<std::uint32_t> refused = Refusal()) {
        return *refused;
    }
    // The port's own timeout spans a whole reply, from the last byte that
    // moved; a given timeout is a wait of its own.
    const int waitMs = IsPortTimeout(timeout) ? m_timeoutMs : timeout;
    // With a port timeout of 5000 ms and the last byte 3000 ms ago, this read waits 2000 ms.
    // NoReply still names the whole 5000, the time the line has been silent.
    const Clock::time_point until = IsPortTimeout(timeout)
                                        ? m_replyDeadline
                                        : Clock::now() + std::chrono::milliseconds(timeout);
    Transfer got = Receive(buffer, capacity, m_deadline.Cap(until));
    // Cleared whatever the outcome; only a move that reports an emptied input sets it again below.
    m_inputEmptiedAt.reset();
    switch (got.outcome) {
    case Outcome::Moved:
        *count = std::min(got.count, capacity);
        Received(buffer, *count);
        if (got.inputEmptied) {
            m_inputEmptiedAt = Clock::now();
        }
        return QUILLOR_PORT_OK;
    case Outcome::TimeUp:
        // When the command's deadline was the nearer bound, the wait ended because of it, and the
        // answer is an I/O error rather than a timeout the library might take for a slow printer.
        return until >= m_deadline.At() || m_deadline.Passed() ? PastDeadline() : NoReply(waitMs);
    default:
        return Fail(got);
    }
}

std::uint32_t StreamPort::Write(const std::uint8_t *data, std::uint32_t length,
                                std::uint32_t *count, std::int32_t timeout)
{
    *count = 0;
    if (std::optional<std::uint32_t> refused = Refusal()) {
        return *refused;
    }
    const int waitMs = IsPortTimeout(timeout) ? m_timeoutMs : timeout;
    // Unlike a read, each write gets its full time from now, whatever earlier calls used.
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(waitMs);
    // What is sent may bring an answer, so an earlier look at the input no longer counts, even if
    // this Send fails.
    m_inputEmptiedAt.reset();
    Transfer sent = Send(data, length, m_deadline.Cap(until));
    switch (sent.outcome) {
    case Outcome::Moved:
        *count = std::min(sent.count, length);
        // A part of the data is a success too: count tells how much went, and the rest is for the
        // caller to offer again. The wait for the reply runs from the latest part taken.
        m_replyDeadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
        return QUILLOR_PORT_OK;
    case Outcome::TimeUp:
        if (until >= m_deadline.At() || m_deadline.Passed()) {
            return PastDeadline();
        }
        m_lastError =
            m_name + ": the printer took no byte within " + std::to_string(waitMs) + " ms";
        return QUILLOR_PORT_BUSY;
    default:
        return Fail(sent);
    }
}

} // namespace quillor::cli
