/*
 * Opens a port and ties the library to it in layers: the port is wrapped by the deadline, then by
 * the trace if asked for, then by the guard that the binding uses. Attach does the part after the
 * port exists and also serves a port that was not opened here. A failure returns null with the
 * reason in error, and the half-built session is destroyed on the way out.
 */
#include "session.h"

#include <cstdio>

#include "command_deadline.h"
#include "deadline_port.h"
#include "port_locator.h"
#include "tool_platform.h"
#include "trace_port.h"

namespace quillor::cli {

std::unique_ptr<Port> OpenPortWithinDeadline(const PortLocator &locator,
                                             const SessionOptions &options, std::string &error)
{
    // The port's own timeout is cut to the time left for the opening, which
    // changes no later wait, as every one is cut to the deadline anyway.
    CommandDeadline deadline;
    deadline.Set(options.deadline, options.deadlineMs);
    std::unique_ptr<Port> port = OpenPort(locator, deadline.CapMs(options.timeoutMs), error);
    if (port == nullptr) {
        // Once the time is up, the deadline's message replaces whatever reason OpenPort gave.
        if (deadline.Passed()) {
            error = deadline.Message(cli::PortText(locator));
        }
        return nullptr;
    }
    return std::make_unique<DeadlinePort>(std::move(port), options.deadline, options.deadlineMs);
}

std::unique_ptr<Session> Session::Open(const PortLocator &locator, const SessionOptions &options,
                                       std::string &error)
{
    std::unique_ptr<Port> port = OpenPortWithinDeadline(locator, options, error);
    if (port == nullptr) {
        return nullptr;
    }
    if (options.trace) {
        port = std::make_unique<TracePort>(std::move(port), options.traceOut);
    }
    std::unique_ptr<Session> session = Attach(std::move(port), error);
    if (session != nullptr) {
        // Replaces the port's own name, which Attach stored, with the text of the locator.
        session->m_portText = cli::PortText(locator);
    }
    return session;
}

std::unique_ptr<Session> Session::Attach(std::unique_ptr<Port> port, std::string &error)
{
    if (error = LoadQuillorLibrary(); !error.empty()) {
        return nullptr;
    }
    std::unique_ptr<Session> session(new Session());
    session->m_portText = port->Name();
    session->m_port = std::make_unique<GuardedPort>(std::move(port));
    session->m_binding = PortBinding::Bind(*session->m_port, error);
    if (session->m_binding == nullptr) {
        return nullptr;
    }
    session->m_engine = Initialize(session->m_binding->Table());
    if (session->m_engine == nullptr) {
        error = "the library could not create an engine (out of memory)";
        return nullptr;
    }
    // The library keeps the session's address, which stays the same because the session is on the
    // heap and only its owning pointer moves.
    RegisterCallback(session->m_engine, &Session::ProgressCallback, session.get());
    return session;
}

Session::~Session()
{
    if (m_engine != nullptr) {
        // Lives to the end of the block and so spans both calls; the callback is removed before
        // the engine goes.
        PortInUse inUse = Use();
        UnregisterCallback(m_engine);
        Finalize(&m_engine);
    }
}

std::int32_t QUILLOR_CALL Session::ProgressCallback(std::int32_t percent, void *self)
{
    auto *session = static_cast<Session *>(self);
    if (session->m_progress) {
        try {
            session->m_progress(percent);
        } catch (...) {
            // Nothing may reach the library; a lost progress report is harmless.
        }
    }
    return 0;
}

} // namespace quillor::cli
