/*
 * Turns received bytes, clock readings and socket events into printer calls, a buffered reply and
 * at most one recorded end reason. Control runs from an optional busy hold-off through Begin into
 * a cycle: Receive feeds the printer and stores its reply, Sent drains it, and input is refused
 * until the buffer is empty. NextDeadline tells the caller when to call Tick, and both test the
 * same conditions in the same order, so a change to one needs the same change in the other. All
 * times must come from one steady millisecond clock.
 */
#include "stream_front.h"

#include <algorithm>

namespace quillor::sim {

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

StreamFront::StreamFront(VirtualPrinter &printer, const StreamOptions &options, std::int64_t nowMs)
    : m_printer(printer), m_options(options)
{
    m_printer.StartConnection();
    const Faults &faults = m_printer.GetFaults();
    if (faults.partialWrite > 0) {
        m_readSize = std::min<std::size_t>(faults.partialWrite, kReadSize);
    }
    if (faults.busyWrites > 0) {
        // Three busy answers hold input off for 3 * 500 = 1500 ms. Begin then runs from Tick, so
        // the idle and hold clocks do not count the pause.
        m_holdOffUntil = nowMs + static_cast<std::int64_t>(faults.busyWrites) * kBusyPauseMs;
        return;
    }
    Begin(nowMs);
}

void StreamFront::Begin(std::int64_t nowMs)
{
    m_holdOffUntil = -1;
    m_start = nowMs;
    m_lastByte = nowMs;
    const Faults &faults = m_printer.GetFaults();
    if (faults.dropAfter && *faults.dropAfter == 0) {
        // Dropped before the first command: nothing is read at all.
        Close(StreamEnd::Dropped);
    }
}

void StreamFront::Close(StreamEnd end, const std::string &error)
{
    // The first reason wins: a later Stop or Fail changes neither the end nor its error text.
    if (!m_end) {
        m_end = end;
        m_error = error;
    }
}

bool StreamFront::WantsInput() const { return !m_end && m_holdOffUntil < 0 && UnsentSize() == 0; }

void StreamFront::Receive(const std::uint8_t *data, std::size_t length, std::int64_t nowMs)
{
    // Bytes passed in while input is not wanted are discarded, so the caller must check WantsInput
    // before it reads.
    if (!WantsInput()) {
        return;
    }
    m_lastByte = nowMs;
    m_printer.Receive(data, length);
    if (m_printer.Dropped()) {
        Close(StreamEnd::Dropped);
        return;
    }
    if (m_printer.PendingReply() > 0) {
        // WantsInput guarantees that the previous reply is fully sent, so reusing the buffer loses
        // nothing.
        m_unsent.resize(m_printer.PendingReply());
        m_sentAt = 0;
        m_printer.TakeReply(m_unsent.data(), m_unsent.size());
        m_lastSent = nowMs;
    }
}

void StreamFront::HostClosed()
{
    if (!m_end) {
        m_printer.EndOfInput();
        Close(StreamEnd::HostClosed);
    }
}

void StreamFront::Fail(const std::string &error) { Close(StreamEnd::Failed, error); }

void StreamFront::Stop() { Close(StreamEnd::Stopped); }

void StreamFront::Sent(std::size_t count, std::int64_t nowMs)
{
    m_sentAt += std::min(count, UnsentSize());
    // A write of zero bytes is no progress and leaves the stall clock running.
    if (count > 0) {
        m_lastSent = nowMs;
    }
    if (UnsentSize() == 0) {
        m_unsent.clear();
        m_sentAt = 0;
    }
}

std::int64_t StreamFront::NextDeadline(bool anotherHostWaits) const
{
    if (m_end) {
        return -1;
    }
    if (m_holdOffUntil >= 0) {
        return m_holdOffUntil;
    }
    // An unsent reply suspends the idle and hold limits; only the stall limit counts, restarted by
    // each byte the host takes.
    if (UnsentSize() > 0) {
        return m_lastSent + kReplyStallMs;
    }
    std::int64_t next = -1;
    if (m_options.idleTimeoutMs > 0) {
        next = m_lastByte + m_options.idleTimeoutMs;
    }
    if (m_options.holdLimitMs > 0 && anotherHostWaits) {
        std::int64_t hold = m_start + m_options.holdLimitMs;
        // With a start at 0, a hold limit of 10000, a last byte at 9000 and an idle timeout of
        // 5000, this picks 10000 over 14000.
        next = next < 0 ? hold : std::min(next, hold);
    }
    return next;
}

void StreamFront::Tick(std::int64_t nowMs, bool anotherHostWaits)
{
    if (m_end) {
        return;
    }
    if (m_holdOffUntil >= 0) {
        if (nowMs >= m_holdOffUntil) {
            Begin(nowMs);
        }
        return;
    }
    if (UnsentSize() > 0) {
        if (nowMs - m_lastSent >= kReplyStallMs) {
            Fail("the host took no reply byte");
        }
        return;
    }
    if (m_options.idleTimeoutMs > 0 && nowMs - m_lastByte >= m_options.idleTimeoutMs) {
        Close(StreamEnd::Idle);
    } else if (m_options.holdLimitMs > 0 && anotherHostWaits &&
               nowMs - m_start >= m_options.holdLimitMs) {
        Close(StreamEnd::HeldTooLong);
    }
}

std::string StreamFront::Finish()
{
    std::string text = StreamEndText(m_end.value_or(StreamEnd::Stopped));
    if (!m_error.empty()) {
        text += ": " + m_error;
    }
    // Asked before EndConnection, so that the note tells the mode as this connection left it.
    if (m_printer.InUserSettingMode()) {
        text += "; the printer is left in user setting mode";
    }
    m_printer.EndConnection();
    return text;
}

} // namespace quillor::sim
