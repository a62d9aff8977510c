// One operation at a time on each port of quillor serve: a request for a
// port in use waits its turn, within a bound, and is otherwise told which
// operation holds it. Different ports run in parallel.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace quillor::cli {

class PortTurns;

// The port held by one operation, given back when it ends.
class PortTurn {
public:
    PortTurn(PortTurns &turns, std::string port) : m_turns(&turns), m_port(std::move(port)) {}
    PortTurn(PortTurn &&other) noexcept;
    PortTurn(const PortTurn &) = delete;
    PortTurn &operator=(const PortTurn &) = delete;
    PortTurn &operator=(PortTurn &&) = delete;
    ~PortTurn();

private:
    PortTurns *m_turns;
    std::string m_port;
};

class PortTurns {
public:
    // Takes port (its canonical text) for the operation, waiting at most
    // wait for it. nullopt when it stayed in use, with busy naming the
    // operation that holds it and what to do.
    std::optional<PortTurn> Take(const std::string &port, std::uint64_t operation,
                                 const std::string &command, std::chrono::milliseconds wait,
                                 std::string &busy);
    // Waits until no port is held.
    void WaitUntilIdle();

private:
    friend class PortTurn;
    void Give(const std::string &port);

    struct Holder {
        std::uint64_t operation;
        std::string command;
        std::chrono::steady_clock::time_point since;
    };
    std::map<std::string, Holder> m_held;
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

} // namespace quillor::cli
