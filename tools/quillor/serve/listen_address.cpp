/*
 * Turns the --listen text into a host and a port and accepts loopback hosts only. The general host
 * and port parser splits the text first; the host is then matched against localhost, ::1 and the
 * 127.x.x.x form, and a failure at either step gives nullopt with the reason in error.
 */
#include "listen_address.h"

#include "decimal.h"
#include "escape.h"
#include "host_port.h"

namespace quillor::cli {
namespace {

// 127.A.B.C with each part a decimal from 0 to 255.
bool IsLoopbackIpv4(const std::string &host)
{
    std::size_t start = 0;
    for (int part = 0; part < 4; ++part) {
        std::size_t end = host.find('.', start);
        // A dot must follow parts 0 to 2 and none may follow part 3: 127.0.1 fails at part 2,
        // 127.0.0.1.5 at part 3.
        if ((part < 3) != (end != std::string::npos)) {
            return false;
        }
        std::string digits = host.substr(start, end == std::string::npos ? end : end - start);
        std::optional<unsigned> value =
            digits.size() <= 3 ? tools::ParseDecimal(digits, 255) : std::nullopt;
        if (!value || (part == 0 && *value != 127)) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

} // namespace

std::optional<ListenAddress> ParseListenAddress(const std::string &text, std::string &error)
{
    tools::HostPortRules rules;
    rules.defaultPort = 0;
    rules.lowestPort = 0;
    std::optional<tools::HostPort> parsed = tools::ParseHostPort(text, rules, error);
    if (!parsed) {
        error = "--listen " + tools::EscapeText(text) + ": " + error;
        return std::nullopt;
    }
    ListenAddress address;
    address.port = parsed->port;
    // The name becomes a literal address, so the host stored here does not depend on name
    // resolution.
    if (parsed->host == "localhost") {
        address.host = "127.0.0.1";
    } else if (parsed->host == "::1" || IsLoopbackIpv4(parsed->host)) {
        address.host = parsed->host;
    } else {
        // Port 0 is no port that ssh could forward, so the advice then names 8631. Both ends use
        // one number because CheckRequest compares the port in Host as well.
        const std::string port = std::to_string(parsed->port == 0 ? 8631 : parsed->port);
        error = "--listen " + tools::EscapeText(text) +
                ": quillor serve listens on this machine's loopback address only (127.0.0.1, "
                "[::1] or localhost); to reach the page from another machine, run quillor "
                "serve --listen 127.0.0.1:" +
                port + " here and ssh -L " + port + ":127.0.0.1:" + port +
                " HOST on the other machine (the same port at both ends), then open the "
                "address it prints there";
        return std::nullopt;
    }
    return address;
}

} // namespace quillor::cli
