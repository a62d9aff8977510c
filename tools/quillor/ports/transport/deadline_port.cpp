/*
 * Checks the deadline before each prepare, read and write, and passes the call on only while time
 * is left. A call that starts in time is not checked again here: the wrapped port holds the same
 * deadline and has to bound its own waits. A refusal leaves its message in m_error, which
 * LastError prefers to the wrapped port's text.
 */
#include "deadline_port.h"

#include "Quillor.h"

namespace quillor::cli {

DeadlinePort::DeadlinePort(std::unique_ptr<Port> inner, Clock::time_point deadline, int deadlineMs)
    : ForwardingPort(std::move(inner))
{
    SetDeadline(deadline, deadlineMs);
}

void DeadlinePort::SetDeadline(Clock::time_point deadline, int deadlineMs)
{
    m_deadline.Set(deadline, deadlineMs);
    Inner().SetDeadline(deadline, deadlineMs);
}

bool DeadlinePort::Expired()
{
    if (!m_deadline.Passed()) {
        // Emptied so that LastError gives the wrapped port's own text after a call that was let
        // through.
        m_error.clear();
        return false;
    }
    m_error = m_deadline.Message(Name());
    return true;
}

std::uint32_t DeadlinePort::Prepare()
{
    return Expired() ? QUILLOR_PORT_IO_ERROR : Inner().Prepare();
}

std::uint32_t DeadlinePort::Read(std::uint8_t *buffer, std::uint32_t capacity, std::uint32_t *count,
                                 std::int32_t timeout)
{
    if (Expired()) {
        *count = 0;
        return QUILLOR_PORT_IO_ERROR;
    }
    return Inner().Read(buffer, capacity, count, timeout);
}

std::uint32_t DeadlinePort::Write(const std::uint8_t *data, std::uint32_t length,
                                  std::uint32_t *count, std::int32_t timeout)
{
    if (Expired()) {
        *count = 0;
        return QUILLOR_PORT_IO_ERROR;
    }
    return Inner().Write(data, length, count, timeout);
}

std::string DeadlinePort::LastError() const
{
    return m_error.empty() ? Inner().LastError() : m_error;
}

} // namespace quillor::cli
