// The library calls port functions without any context, so each open port
// needs functions of its own. A fixed table of slots, each with its own three
// functions, lets up to kPortSlots ports be open at once in one process.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "Quillor.h"
#include "port.h"

namespace quillor::cli {

inline constexpr std::size_t kPortSlots = 16;

// A port bound to one slot for as long as the binding lives. The table that
// it fills for Initialize calls the port's Prepare, Read and Write.
class PortBinding {
public:
    // Binds port (not owned; it must outlive the binding). Returns null with
    // a reason in error when all slots are in use.
    static std::unique_ptr<PortBinding> Bind(Port &port, std::string &error);
    ~PortBinding();
    PortBinding(const PortBinding &) = delete;
    PortBinding &operator=(const PortBinding &) = delete;

    PortTable *Table() { return &m_table; }
    std::size_t Slot() const { return m_slot; }

private:
    explicit PortBinding(std::size_t slot);

    std::size_t m_slot;
    PortTable m_table{};
};

// How many slots are bound now.
std::size_t BoundPortSlots();

} // namespace quillor::cli
