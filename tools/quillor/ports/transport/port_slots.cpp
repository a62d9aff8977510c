#include "port_slots.h"

#include <atomic>
#include <new>
#include <utility>

namespace quillor::cli {

// What a binding and the threads that use its port share: the port, null once
// the binding has ended, so that a late call answers "not open" instead of
// reaching a port that is gone.
struct BoundPort {
    std::atomic<Port *> port;
};

namespace {

std::atomic<std::size_t> g_bound{0};

// The port that the library's calls on this thread reach.
thread_local std::shared_ptr<BoundPort> t_current;

Port *CurrentPort()
{
    BoundPort *bound = t_current.get();
    return bound == nullptr ? nullptr : bound->port.load();
}

// A port must not let an exception into the library: memory that ran out is
// the port's status for it (the library's result -45, which says so), any
// other exception an I/O failure.
template <typename Call> std::uint32_t Contained(const Call &call)
{
    try {
        return call();
    } catch (const std::bad_alloc &) {
        return QUILLOR_PORT_NO_MEMORY;
    } catch (...) {
        return QUILLOR_PORT_IO_ERROR;
    }
}

std::uint32_t QUILLOR_CALL ForwardPrepare()
{
    Port *port = CurrentPort();
    if (port == nullptr) {
        return QUILLOR_PORT_NOT_OPEN;
    }
    return Contained([&] { return port->Prepare(); });
}

std::uint32_t QUILLOR_CALL ForwardRead(std::uint8_t *buffer, std::uint32_t capacity,
                                       std::uint32_t *count, std::int32_t timeout)
{
    Port *port = CurrentPort();
    if (port == nullptr) {
        return QUILLOR_PORT_NOT_OPEN;
    }
    return Contained([&] { return port->Read(buffer, capacity, count, timeout); });
}

std::uint32_t QUILLOR_CALL ForwardWrite(const std::uint8_t *data, std::uint32_t length,
                                        std::uint32_t *count, std::int32_t timeout)
{
    Port *port = CurrentPort();
    if (port == nullptr) {
        return QUILLOR_PORT_NOT_OPEN;
    }
    return Contained([&] { return port->Write(data, length, count, timeout); });
}

} // namespace

PortInUse::PortInUse(std::shared_ptr<BoundPort> port) : m_previous(std::move(t_current))
{
    t_current = std::move(port);
}

PortInUse::~PortInUse() { t_current = std::move(m_previous); }

std::unique_ptr<PortBinding> PortBinding::Bind(Port &port, std::string & /*error*/)
{
    auto bound = std::make_shared<BoundPort>();
    bound->port.store(&port);
    t_current = bound;
    g_bound.fetch_add(1);
    return std::unique_ptr<PortBinding>(new PortBinding(std::move(bound)));
}

PortBinding::PortBinding(std::shared_ptr<BoundPort> port) : m_port(std::move(port))
{
    // hPort only has to be non-null: the shared entry serves.
    m_table.hPort = m_port.get();
    m_table.pfnRead = &ForwardRead;
    m_table.pfnWrite = &ForwardWrite;
    m_table.pfnPrepare = &ForwardPrepare;
}

PortBinding::~PortBinding()
{
    m_port->port.store(nullptr);
    if (t_current == m_port) {
        t_current.reset();
    }
    g_bound.fetch_sub(1);
}

std::size_t BoundPorts() { return g_bound.load(); }

} // namespace quillor::cli
