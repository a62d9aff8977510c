/*
 * Wraps another port so that its waits end by a fixed point in time. Prepare, Read and Write first
 * ask WaitLeft how long they may wait; with no time left they fail without touching the inner port
 * and set m_expired, which nothing here clears and which makes LastError name the deadline.
 * Otherwise Passed picks the timeout that the inner port gets.
 */
#include "deadline_port.h"

#include <algorithm>

#include "Quillor.h"

namespace quillor::cli {

DeadlinePort::DeadlinePort(std::unique_ptr<Port> inner, Clock::time_point deadline, int timeoutMs)
    : ForwardingPort(std::move(inner)), m_deadline(deadline), m_timeoutMs(timeoutMs)
{
}

// Gives the shorter of the wanted wait and the time to the deadline, zero or negative once that
// has passed. With m_timeoutMs 2000 and the default timeout, 30000 ms left give 2000 and 500 ms
// left give 500. The cast to milliseconds drops fractions, so 0.9 ms left counts as 0.
std::int32_t DeadlinePort::WaitLeft(std::int32_t timeout) const
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now());
    std::int32_t wait = timeout == QUILLOR_PORT_WAIT_DEFAULT || timeout < 0 ? m_timeoutMs : timeout;
    return static_cast<std::int32_t>(std::min<long long>(wait, left.count()));
}

std::int32_t DeadlinePort::Passed(std::int32_t timeout, std::int32_t wait) const
{
    // The port's own wait spans a whole reply; it is kept unless the deadline is nearer.
    bool own = timeout == QUILLOR_PORT_WAIT_DEFAULT || timeout < 0;
    // With m_timeoutMs 2000, a default wait of 2000 goes on as QUILLOR_PORT_WAIT_DEFAULT, but one
    // cut to 500 goes on as 500.
    return own && wait >= m_timeoutMs ? QUILLOR_PORT_WAIT_DEFAULT : wait;
}

std::uint32_t DeadlinePort::Prepare()
{
    // Prepare takes no timeout that could be shortened, so the deadline is checked just before it
    // starts.
    if (WaitLeft(QUILLOR_PORT_WAIT_DEFAULT) <= 0) {
        m_expired = true;
        return QUILLOR_PORT_TIMEOUT;
    }
    return Inner().Prepare();
}

std::uint32_t DeadlinePort::Read(std::uint8_t *buffer, std::uint32_t capacity, std::uint32_t *count,
                                 std::int32_t timeout)
{
    std::int32_t wait = WaitLeft(timeout);
    if (wait <= 0) {
        m_expired = true;
        *count = 0;
        return QUILLOR_PORT_TIMEOUT;
    }
    return Inner().Read(buffer, capacity, count, Passed(timeout, wait));
}

std::uint32_t DeadlinePort::Write(const std::uint8_t *data, std::uint32_t length,
                                  std::uint32_t *count, std::int32_t timeout)
{
    std::int32_t wait = WaitLeft(timeout);
    if (wait <= 0) {
        m_expired = true;
        *count = 0;
        return QUILLOR_PORT_BUSY;
    }
    return Inner().Write(data, length, count, Passed(timeout, wait));
}

std::string DeadlinePort::LastError() const
{
    // An inner call that runs out of its shortened wait does not set the flag; its own error text
    // is given until a later call finds no time left.
    if (m_expired) {
        return "the printer's deadline (--deadline) passed";
    }
    return Inner().LastError();
}

} // namespace quillor::cli
