// One open printer: the port, its binding and an engine of the library bound to
// it, with the progress callback registered. Everything is released in the
// reverse order when the session ends.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "Quillor.h"
#include "guarded_port.h"
#include "option_defaults.h"
#include "port.h"
#include "port_slots.h"
#include "port_locator.h"

namespace quillor::cli {

struct SessionOptions {
    int timeoutMs = kDefaultTimeoutMs; // each wait of the port
    bool trace = false;                // every port call on traceOut
    std::FILE *traceOut = stderr;
    // The end of the whole command (--deadline), counted from its start;
    // deadlineMs is that bound as given, for the message.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    int deadlineMs = 0;
};

// Opens the port of locator for a command that ends at options.deadline:
// opening (a TCP connect) waits at most until then, and the port bounds
// every later call by it (deadline_port.h). Null with a one-line reason in
// error, in the deadline's own words when it passed while the port opened.
std::unique_ptr<Port> OpenPortWithinDeadline(const PortLocator &locator,
                                             const SessionOptions &options, std::string &error);

class Session {
public:
    // Opens the port, binds it and creates the engine. Returns null with a
    // one-line reason in error; nothing has been sent to the printer then.
    static std::unique_ptr<Session> Open(const PortLocator &locator, const SessionOptions &options,
                                         std::string &error);
    // Binds an already open port (tests use this for ports of their own).
    static std::unique_ptr<Session> Attach(std::unique_ptr<Port> port, std::string &error);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    QuillorHandle Engine() const { return m_engine; }
    // Puts this session's port in use on the calling thread: every library
    // call of Engine() runs inside one, as the operations do.
    [[nodiscard]] PortInUse Use() const { return m_binding->Use(); }
    // The port that the library calls: the opened one behind its guard.
    Port &GetPort() { return *m_port; }
    GuardedPort &Guard() { return *m_port; }
    // The port as a --port text that means the same port again, with its
    // options ("serial:/dev/ttyUSB0?baud=38400+flow=rts"); the port's own
    // name for a port that was attached.
    const std::string &PortText() const { return m_portText; }
    // The virtual printer behind the port, or null for a real one.
    const SimPort *VirtualPrinter() const { return m_port->VirtualPrinter(); }

    // Receives every progress report of the engine.
    void OnProgress(std::function<void(int)> sink) { m_progress = std::move(sink); }

private:
    Session() = default;
    // The library's progress callback: hands percent to the sink of OnProgress.
    static std::int32_t QUILLOR_CALL ProgressCallback(std::int32_t percent, void *self);

    std::unique_ptr<GuardedPort> m_port;
    std::unique_ptr<PortBinding> m_binding;
    QuillorHandle m_engine = nullptr;
    std::function<void(int)> m_progress;
    std::string m_portText;
};

} // namespace quillor::cli
