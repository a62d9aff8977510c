// The --port argument of the quillor command, parsed by the kind of port
// that its text names. Each kind is one PortScheme (port_scheme.h), defined
// in the file of its transport; kSchemes in port_locator.cpp lists them in the
// order they are tried, and PortKindsHelp() names them all for --help (sim,
// tcp://, socket://, serial:, parallel: and a device path on both platforms;
// COM3 on Windows too). Options follow a '?': NAME=VALUE or NAME, joined by
// '+' or '&'.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "port.h"
#include "port_scheme.h"

namespace quillor::cli {

struct PortLocator {
    const PortScheme *scheme = nullptr;
    std::string text; // as given
    std::shared_ptr<const PortSettings> settings;

    // The scheme's settings, or null when the port is of another kind.
    template <typename Settings> const Settings *As() const
    {
        return dynamic_cast<const Settings *>(settings.get());
    }
};

// Parses text; on failure returns nullopt with a one-line reason in error.
std::optional<PortLocator> ParsePortLocator(const std::string &text, std::string &error);

// The port as a canonical --port text, one that parses to the same port:
// "tcp://[::1]:9100" for "tcp://[::1]/".
std::string PortText(const PortLocator &locator);

// Opens the port, or returns null with a one-line reason in error ("cannot
// connect to tcp://10.0.0.9:9100: Connection refused"). Nothing is sent to
// the printer. timeoutMs is the port's own timeout, also the connect timeout.
std::unique_ptr<Port> OpenPort(const PortLocator &locator, int timeoutMs, std::string &error);

// "sim (the in-process virtual printer, the default), tcp://HOST[:PORT] (...),
// ...": every kind of port, for --help.
std::string PortKindsHelp();

} // namespace quillor::cli
