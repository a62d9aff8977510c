// A port with a deadline for everything that one printer of a fleet takes:
// every read and write waits at most until then, and after it every call
// fails at once, so that a printer that hangs holds its worker no longer.
#pragma once

#include <chrono>
#include <memory>

#include "forwarding_port.h"

namespace quillor::cli {

class DeadlinePort : public ForwardingPort {
public:
    using Clock = std::chrono::steady_clock;

    // timeoutMs: the inner port's own timeout, used while the deadline is farther.
    DeadlinePort(std::unique_ptr<Port> inner, Clock::time_point deadline, int timeoutMs);

    std::uint32_t Prepare() override;
    std::uint32_t Read(std::uint8_t *buffer, std::uint32_t capacity, std::uint32_t *count,
                       std::int32_t timeout) override;
    std::uint32_t Write(const std::uint8_t *data, std::uint32_t length, std::uint32_t *count,
                        std::int32_t timeout) override;
    std::string LastError() const override;

private:
    // The wait to pass on: the caller's (or the port's own), cut to the time
    // left; 0 or less once the deadline has passed.
    std::int32_t WaitLeft(std::int32_t timeout) const;
    // The timeout to give the inner port for a call given timeout, wait left.
    std::int32_t Passed(std::int32_t timeout, std::int32_t wait) const;

    Clock::time_point m_deadline;
    int m_timeoutMs;
    bool m_expired = false;
};

} // namespace quillor::cli
