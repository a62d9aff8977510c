// The command's deadline (--deadline) over any port, for the single command
// and for each printer of a fleet alike: the port inside is given the
// deadline, so that none of its waits goes past it, and once it has passed
// every call fails at once with QUILLOR_PORT_IO_ERROR and the one message of
// the deadline, also for a port whose calls never wait (sim).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "command_deadline.h"
#include "forwarding_port.h"

namespace quillor::cli {

class DeadlinePort : public ForwardingPort {
public:
    using Clock = std::chrono::steady_clock;

    // deadlineMs: the bound as the user gave it, for the message.
    DeadlinePort(std::unique_ptr<Port> inner, Clock::time_point deadline, int deadlineMs);

    std::uint32_t Prepare() override;
    std::uint32_t Read(std::uint8_t *buffer, std::uint32_t capacity, std::uint32_t *count,
                       std::int32_t timeout) override;
    std::uint32_t Write(const std::uint8_t *data, std::uint32_t length, std::uint32_t *count,
                        std::int32_t timeout) override;
    std::string LastError() const override;
    void SetDeadline(Clock::time_point deadline, int deadlineMs) override;

private:
    // Whether the deadline has passed; notes its message if so.
    bool Expired();

    CommandDeadline m_deadline;
    std::string m_error; // the deadline's message, once it refused a call
};

} // namespace quillor::cli
