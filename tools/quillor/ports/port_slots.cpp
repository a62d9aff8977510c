/*
 * Gives each open port three plain functions that find it without a context argument. The
 * templates are instantiated once per slot index, so the index is built into the function, which
 * looks up its port in g_ports. PortBinding claims a free entry, fills a PortTable with that
 * slot's functions, and empties the entry when it is destroyed. Claiming, releasing and counting
 * take g_bindLock; the slot functions only load the atomic pointer and never wait for the lock.
 */
#include "port_slots.h"

#include <array>
#include <atomic>
#include <mutex>
#include <utility>

namespace quillor::cli {
namespace {

std::array<std::atomic<Port *>, kPortSlots> g_ports{};
std::mutex g_bindLock;

// The functions of slot I. A port must not let an exception into the library:
// one that escapes counts as an I/O failure.
template <std::size_t I> std::uint32_t QUILLOR_CALL SlotPrepare()
{
    // Loaded once into a local, so the null check and the call use the same pointer even if the
    // slot is emptied in between.
    Port *port = g_ports[I].load();
    if (port == nullptr) {
        return QUILLOR_PORT_NOT_OPEN;
    }
    try {
        return port->Prepare();
    } catch (...) {
        return QUILLOR_PORT_IO_ERROR;
    }
}

template <std::size_t I>
std::uint32_t QUILLOR_CALL SlotRead(std::uint8_t *buffer, std::uint32_t capacity,
                                    std::uint32_t *count, std::int32_t timeout)
{
    Port *port = g_ports[I].load();
    if (port == nullptr) {
        return QUILLOR_PORT_NOT_OPEN;
    }
    try {
        return port->Read(buffer, capacity, count, timeout);
    } catch (...) {
        return QUILLOR_PORT_IO_ERROR;
    }
}

template <std::size_t I>
std::uint32_t QUILLOR_CALL SlotWrite(const std::uint8_t *data, std::uint32_t length,
                                     std::uint32_t *count, std::int32_t timeout)
{
    Port *port = g_ports[I].load();
    if (port == nullptr) {
        return QUILLOR_PORT_NOT_OPEN;
    }
    try {
        return port->Write(data, length, count, timeout);
    } catch (...) {
        return QUILLOR_PORT_IO_ERROR;
    }
}

struct SlotFunctions {
    QuillorPortRead read;
    QuillorPortWrite write;
    QuillorPortPrepare prepare;
};

// Expands the index pack into one row per slot: row 3 holds SlotRead<3>, SlotWrite<3> and
// SlotPrepare<3>. The order within a row must follow the members of SlotFunctions.
template <std::size_t... I>
constexpr std::array<SlotFunctions, sizeof...(I)> MakeSlotFunctions(std::index_sequence<I...>)
{
    return {{{&SlotRead<I>, &SlotWrite<I>, &SlotPrepare<I>}...}};
}

constexpr std::array<SlotFunctions, kPortSlots> kSlotFunctions =
    MakeSlotFunctions(std::make_index_sequence<kPortSlots>{});

} // namespace

std::unique_ptr<PortBinding> PortBinding::Bind(Port &port, std::string &error)
{
    // Held over both the search and the store, so that two threads can't claim the same free slot.
    std::lock_guard<std::mutex> lock(g_bindLock);
    for (std::size_t slot = 0; slot < kPortSlots; ++slot) {
        if (g_ports[slot].load() == nullptr) {
            g_ports[slot].store(&port);
            // The constructor is private, which std::make_unique couldn't reach, hence the plain
            // new.
            return std::unique_ptr<PortBinding>(new PortBinding(slot));
        }
    }
    error = "all " + std::to_string(kPortSlots) + " port slots are in use: close a port first";
    return nullptr;
}

PortBinding::PortBinding(std::size_t slot) : m_slot(slot)
{
    // hPort only has to be non-null: the slot's own entry serves.
    m_table.hPort = &g_ports[slot];
    m_table.pfnRead = kSlotFunctions[slot].read;
    m_table.pfnWrite = kSlotFunctions[slot].write;
    m_table.pfnPrepare = kSlotFunctions[slot].prepare;
}

PortBinding::~PortBinding()
{
    std::lock_guard<std::mutex> lock(g_bindLock);
    // From here on the slot's functions answer QUILLOR_PORT_NOT_OPEN, and Bind may give the slot
    // to another port, whose calls then go through the same functions.
    g_ports[m_slot].store(nullptr);
}

std::size_t BoundPortSlots()
{
    std::lock_guard<std::mutex> lock(g_bindLock);
    std::size_t bound = 0;
    for (const auto &slot : g_ports) {
        bound += slot.load() != nullptr ? 1u : 0u;
    }
    return bound;
}

} // namespace quillor::cli
