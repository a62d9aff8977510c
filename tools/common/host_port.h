// HOST:PORT as the tools take it: "10.0.0.9:9100", "printer.local:9100",
// "[::1]:9100" (an IPv6 address in brackets).
#pragma once

#include <optional>
#include <string>

namespace quillor::tools {

struct HostPort {
    std::string host; // without the brackets of an IPv6 address
    unsigned port = 0;
};

struct HostPortRules {
    // The port when the text has none; nullopt: a port is required.
    std::optional<unsigned> defaultPort;
    // 1, or 0 where port 0 means "any free port" (a listening server).
    unsigned lowestPort = 1;
};

// Parses text; on failure returns nullopt with a one-line reason in error
// that names what is wrong ("the port must be a number from 1 to 65535").
std::optional<HostPort> ParseHostPort(const std::string &text, const HostPortRules &rules,
                                      std::string &error);

} // namespace quillor::tools
