// The text and the scheme rows of a network printer's port, the same on
// every platform; each platform opens the connection (OpenTcpPort).
#include <algorithm>
#include <memory>
#include <optional>

#include "host_port.h"
#include "tcp_port.h"

namespace quillor::cli {

// tcp://ADDRESS and socket://ADDRESS alike: what follows "://".
std::unique_ptr<PortSettings> ParseTcpText(const std::string &text, std::string &error)
{
    std::string address = text.substr(text.find("://") + 3);
    if (!address.empty() && address.back() == '/') {
        address.pop_back();
    }
    // "::1" could be host "::" and port 1 or the host "::1": brackets tell.
    if (!address.empty() && address.front() != '[' &&
        std::count(address.begin(), address.end(), ':') > 1) {
        error = "an IPv6 address goes in brackets: tcp://[" + address + "]:PORT, or tcp://[" +
                address + "] for port " + std::to_string(kDefaultTcpPort);
        return nullptr;
    }
    std::optional<tools::HostPort> parsed =
        tools::ParseHostPort(address, {kDefaultTcpPort, 1}, error);
    if (!parsed) {
        return nullptr;
    }
    auto settings = std::make_unique<TcpSettings>();
    settings->host = parsed->host;
    settings->port = parsed->port;
    return settings;
}

namespace {

// HOST:PORT after prefix. An IPv6 address (or a host that starts with '[')
// goes in brackets; a host that holds ']' came without them and goes back
// without them (it has no ':', which only brackets allow).
std::string AddressText(const char *prefix, const PortSettings &settings)
{
    const auto &tcp = static_cast<const TcpSettings &>(settings);
    bool bracketed = (tcp.host.find(':') != std::string::npos || tcp.host[0] == '[') &&
                     tcp.host.find(']') == std::string::npos;
    std::string host = bracketed ? "[" + tcp.host + "]" : tcp.host;
    return prefix + host + ":" + std::to_string(tcp.port);
}

} // namespace

std::string PrintTcpText(const PortSettings &settings)
{
    return AddressText(kTcpScheme.prefix, settings);
}

std::string PrintSocketText(const PortSettings &settings)
{
    return AddressText(kSocketScheme.prefix, settings);
}

std::string TcpPortName(const std::string &host, unsigned port)
{
    TcpSettings settings;
    settings.host = host;
    settings.port = port;
    return PrintTcpText(settings);
}

namespace {

std::unique_ptr<Port> OpenTcp(const PortSettings &settings, int timeoutMs, std::string &error)
{
    const auto &tcp = static_cast<const TcpSettings &>(settings);
    return OpenTcpPort(tcp.host, tcp.port, timeoutMs, error);
}

} // namespace

const PortScheme kTcpScheme = {
    "tcp://", ParseTcpText,        PrintTcpText,
    OpenTcp,  "tcp://HOST[:PORT]", "port 9100 by default; IPv6 as tcp://[::1]"};
// The form that CUPS and other receipt tools write for the same thing.
const PortScheme kSocketScheme = {"socket://", ParseTcpText,           PrintSocketText,
                                  OpenTcp,     "socket://HOST[:PORT]", "the same as tcp://"};

} // namespace quillor::cli
