// The library calls the port functions without any context, on the thread
// that called into it. So every bound port shares one set of functions, and
// they forward each call to the port that the calling thread uses now: the
// port bound last on that thread, or the one that PortBinding::Use put in use
// around a library call. There is no limit to how many ports are bound at
// once, and any number of threads may each use a port of their own.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "Quillor.h"
#include "port.h"

namespace quillor::cli {

struct BoundPort;

// While it lives, the port functions called on this thread reach one bound
// port; then the port used before it is used again.
class PortInUse {
public:
    explicit PortInUse(std::shared_ptr<BoundPort> port);
    ~PortInUse();
    PortInUse(const PortInUse &) = delete;
    PortInUse &operator=(const PortInUse &) = delete;

private:
    std::shared_ptr<BoundPort> m_previous;
};

// A port bound for as long as the binding lives. The table that it fills for
// Initialize calls the port's Prepare, Read and Write.
class PortBinding {
public:
    // Binds port (not owned; it must outlive the binding) and makes it the
    // port of the calling thread. error is kept for callers that may fail.
    static std::unique_ptr<PortBinding> Bind(Port &port, std::string &error);
    ~PortBinding();
    PortBinding(const PortBinding &) = delete;
    PortBinding &operator=(const PortBinding &) = delete;

    PortTable *Table() { return &m_table; }

    // Puts this port in use on the calling thread until the result ends: wrap
    // every library call of an engine with it when a thread holds several.
    [[nodiscard]] PortInUse Use() const { return PortInUse(m_port); }

private:
    explicit PortBinding(std::shared_ptr<BoundPort> port);

    std::shared_ptr<BoundPort> m_port;
    PortTable m_table{};
};

// How many ports are bound now, on all threads.
std::size_t BoundPorts();

} // namespace quillor::cli
