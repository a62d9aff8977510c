// The command's deadline (--deadline), as every port keeps it: no wait goes
// past it, and once it has passed every call fails with one message
// (port.h). The stream ports and the port that bounds any other port by the
// deadline (deadline_port.h) share it.
#pragma once

#include <chrono>
#include <string>

namespace quillor::cli {

class CommandDeadline {
public:
    using Clock = std::chrono::steady_clock;

    void Set(Clock::time_point at, int ms)
    {
        m_at = at;
        m_ms = ms;
    }
    Clock::time_point At() const { return m_at; }
    // The earlier of at and the deadline.
    Clock::time_point Cap(Clock::time_point at) const { return at < m_at ? at : m_at; }
    bool Passed() const { return Clock::now() >= m_at; }
    // waitMs, cut to what is left of the deadline (rounded up, at least 1).
    int CapMs(int waitMs) const
    {
        Clock::time_point now = Clock::now();
        if (m_at - now >= std::chrono::milliseconds(waitMs)) {
            return waitMs;
        }
        auto left = std::chrono::ceil<std::chrono::milliseconds>(m_at - now).count();
        return left > 1 ? static_cast<int>(left) : 1;
    }
    // What the failing call reports.
    std::string Message(const std::string &portName) const
    {
        return portName + ": the command did not end within its deadline of " +
               std::to_string(m_ms) + " ms (--deadline): the printer is too slow or holds the line";
    }

private:
    Clock::time_point m_at = Clock::time_point::max();
    int m_ms = 0;
};

} // namespace quillor::cli
