// The command's deadline (--deadline) as a Windows port keeps it: no wait
// goes past it, and once it has passed every call fails (port.h).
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
    // The earlier of at and the deadline.
    Clock::time_point Cap(Clock::time_point at) const { return at < m_at ? at : m_at; }
    // waitMs, cut to what is left of the deadline.
    int CapMs(int waitMs) const
    {
        Clock::time_point now = Clock::now();
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        Cap(now + std::chrono::milliseconds(waitMs)) - now)
                        .count();
        return left > 0 ? static_cast<int>(left) : 0;
    }
    bool Passed() const { return Clock::now() >= m_at; }
    // What the failing call reports, as the Linux ports word it.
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
