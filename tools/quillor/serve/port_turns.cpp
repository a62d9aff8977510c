/*
 * Gives each port to one holder at a time, through a map guarded by one mutex. Take waits until
 * the port has no entry, adds one and returns a PortTurn; that object's destructor calls Give,
 * which erases the entry and wakes the waiters.
 */
#include "port_turns.h"

#include "escape.h"

namespace quillor::cli {

PortTurn::PortTurn(PortTurn &&other) noexcept
    : m_turns(other.m_turns), m_port(std::move(other.m_port))
{
    // The emptied turn's destructor must do nothing, or the port would be given back while the new
    // object still holds it.
    other.m_turns = nullptr;
}

PortTurn::~PortTurn()
{
    if (m_turns != nullptr) {
        m_turns->Give(m_port);
    }
}

std::optional<PortTurn> PortTurns::Take(const std::string &port, std::uint64_t operation,
                                        const std::string &command, std::chrono::milliseconds wait,
                                        std::string &busy)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto free = [&] { return m_held.count(port) == 0; };
    if (!m_changed.wait_for(lock, wait, free)) {
        // The wait ended with the lock held and the port still in the map, so at() finds its
        // entry.
        const Holder &holder = m_held.at(port);
        const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - holder.since);
        busy = "the port " + tools::EscapeText(port) + " is in use by operation " +
               std::to_string(holder.operation) + " (" + holder.command + ", for " +
               std::to_string(held.count()) + " ms): try again when it has ended";
        return std::nullopt;
    }
    m_held[port] = Holder{operation, command, std::chrono::steady_clock::now()};
    return PortTurn(*this, port);
}

void PortTurns::WaitUntilIdle()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_held.empty(); });
}

void PortTurns::Give(const std::string &port)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held.erase(port);
    }
    // Waiters for different ports and WaitUntilIdle share this condition variable; waking just one
    // could pick a waiter whose port is still held.
    m_changed.notify_all();
}

} // namespace quillor::cli
