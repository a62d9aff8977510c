/*
 * Checks for a stop signal before each call to the wrapped port, and runs the bytes that port took
 * through a matcher that tracks user setting mode. Write and LeaveUserSettingMode both feed the
 * matcher, so a leave command sent either way clears m_entered. LeaveUserSettingMode bypasses
 * Write, which would refuse it after a stop.
 */
#include "guarded_port.h"

#include <algorithm>

#include "Quillor.h"
#include "stop_signals.h"

namespace quillor::cli {
namespace {

// GS ( E with function 1 and 2: the printer's commands that enter and leave
// user setting mode. No set-values command can hold either sequence.
const Bytes kEnterUserSettingMode = {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E};
const Bytes kLeaveUserSettingMode = {0x1D, 0x28, 0x45, 0x04, 0x00, 0x02, 0x4F, 0x55, 0x54};

bool EndsWith(const Bytes &bytes, const Bytes &tail)
{
    // The size test comes first: with fewer bytes than tail, the comparison would start before the
    // beginning of bytes.
    return bytes.size() >= tail.size() &&
           std::equal(tail.begin(), tail.end(), bytes.end() - static_cast<long>(tail.size()));
}

} // namespace

GuardedPort::GuardedPort(std::unique_ptr<Port> inner) : ForwardingPort(std::move(inner)) {}

std::uint32_t GuardedPort::Stopped()
{
    // Not cleared again, so LastError names the signal from the first refused call on.
    m_stopError = "stopped by " + SignalName(StopSignal());
    return QUILLOR_PORT_IO_ERROR;
}

std::string GuardedPort::LastError() const
{
    return m_stopError.empty() ? Inner().LastError() : m_stopError;
}

std::uint32_t GuardedPort::Prepare()
{
    if (StopSignal() != 0) {
        return Stopped();
    }
    return Inner().Prepare();
}

std::uint32_t GuardedPort::Read(std::uint8_t *buffer, std::uint32_t capacity, std::uint32_t *count,
                                std::int32_t timeout)
{
    if (StopSignal() != 0) {
        *count = 0;
        return Stopped();
    }
    return Inner().Read(buffer, capacity, count, timeout);
}

std::uint32_t GuardedPort::Write(const std::uint8_t *data, std::uint32_t length,
                                 std::uint32_t *count, std::int32_t timeout)
{
    if (StopSignal() != 0) {
        *count = 0;
        return Stopped();
    }
    std::uint32_t status = Inner().Write(data, length, count, timeout);
    // Followed even when status is an error, as the bytes taken may have completed a command.
    Follow(data, std::min(*count, length));
    return status;
}

void GuardedPort::Follow(const std::uint8_t *data, std::uint32_t count)
{
    // Enter has 8 bytes and leave 9, so the last 9 are kept, across calls: a command split over
    // two writes still matches.
    const std::size_t keep = std::max(kEnterUserSettingMode.size(), kLeaveUserSettingMode.size());
    for (std::uint32_t i = 0; i < count; ++i) {
        m_recent.push_back(data[i]);
        if (m_recent.size() > keep) {
            m_recent.erase(m_recent.begin());
        }
        // Counted before the match, so that the enter command's own last byte is not included: the
        // next byte taken makes it 1.
        ++m_takenSinceEntering;
        if (EndsWith(m_recent, kEnterUserSettingMode)) {
            m_entered = true;
            m_takenSinceEntering = 0;
        } else if (EndsWith(m_recent, kLeaveUserSettingMode)) {
            m_entered = false;
        }
    }
}

std::string GuardedPort::LeaveUserSettingMode()
{
    // Sent after a stop too, and given the time the line needs.
    WaitsOutlastStop outlast;
    std::size_t sent = 0;
    // A short write continues where it ended: after 4 of the 9 bytes, the next one offers 5.
    while (sent < kLeaveUserSettingMode.size()) {
        std::uint32_t count = 0;
        auto left = static_cast<std::uint32_t>(kLeaveUserSettingMode.size() - sent);
        std::uint32_t status = Inner().Write(kLeaveUserSettingMode.data() + sent, left, &count,
                                             QUILLOR_PORT_WAIT_DEFAULT);
        count = std::min(count, left);
        Follow(kLeaveUserSettingMode.data() + sent, count);
        sent += count;
        // A write that succeeds but takes nothing also ends the loop, which would otherwise make
        // no progress.
        if (status != QUILLOR_PORT_OK || count == 0) {
            std::string why = Inner().LastError();
            return why.empty() ? "the port took " + std::to_string(sent) + " of its " +
                                     std::to_string(kLeaveUserSettingMode.size()) + " bytes"
                               : why;
        }
    }
    return {};
}

} // namespace quillor::cli
