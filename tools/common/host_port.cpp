/*
 * Splits a text into host and port without looking the host up: the branches only cut the text and
 * note whether a port was given, and the checks after them fill the result. The host is checked
 * before the port, so a text that lacks both is refused for the host.
 */
#include "host_port.h"

#include "decimal.h"

namespace quillor::tools {

std::optional<HostPort> ParseHostPort(const std::string &text, const HostPortRules &rules,
                                      std::string &error)
{
    HostPort parsed;
    std::string port;
    bool hasPort = false;
    if (!text.empty() && text.front() == '[') {
        std::size_t close = text.find(']');
        if (close == std::string::npos) {
            error = "missing ']' after the IPv6 address";
            return std::nullopt;
        }
        // For "[::1]:9100" close is 4, so the host is the 3 characters "::1" and after is ":9100".
        parsed.host = text.substr(1, close - 1);
        std::string after = text.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') {
                error = "expected ':PORT' after the IPv6 address";
                return std::nullopt;
            }
            port = after.substr(1);
            hasPort = true;
        }
    } else if (std::size_t colon = text.rfind(':'); colon != std::string::npos) {
        parsed.host = text.substr(0, colon);
        port = text.substr(colon + 1);
        // Set even when nothing follows the colon, so "printer.local:" goes to the number check
        // instead of taking the default port.
        hasPort = true;
    } else {
        parsed.host = text;
    }
    if (parsed.host.empty()) {
        error = "no host (write HOST:PORT)";
        return std::nullopt;
    }
    if (!hasPort) {
        if (!rules.defaultPort) {
            error = "no port (write HOST:PORT)";
            return std::nullopt;
        }
        parsed.port = *rules.defaultPort;
        return parsed;
    }
    std::optional<unsigned> number = ParseDecimal(port, 65535);
    if (!number || *number < rules.lowestPort) {
        error = "the port must be a number from " + std::to_string(rules.lowestPort) + " to 65535";
        return std::nullopt;
    }
    parsed.port = *number;
    return parsed;
}

} // namespace quillor::tools
