// The text and the scheme rows of a network printer's port, the same on
// every platform; each platform opens the connection (OpenTcpPort).
#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "decimal.h"
#include "host_port.h"
#include "stop_signals.h"
#include "tcp_port.h"

namespace quillor::cli {

namespace {

// The pieces of text between the separators; "a::b" has an empty one.
std::vector<std::string> Split(const std::string &text, char separator)
{
    std::vector<std::string> pieces;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find(separator, at)) != std::string::npos; at = end + 1) {
        pieces.push_back(text.substr(at, end - at));
    }
    pieces.push_back(text.substr(at));
    return pieces;
}

bool IsHexGroup(const std::string &group)
{
    return !group.empty() && group.size() <= 4 &&
           std::all_of(group.begin(), group.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// Four decimal numbers from 0 to 255 joined by '.'.
bool IsIpv4Address(const std::string &text)
{
    std::vector<std::string> parts = Split(text, '.');
    return parts.size() == 4 &&
           std::all_of(parts.begin(), parts.end(), [](const std::string &part) {
               return part.size() <= 3 && tools::ParseDecimal(part, 255).has_value();
           });
}

// Adds the groups of part (the address, or one side of its "::") to groups;
// false when one is not a group. An IPv4 address may end the address and
// counts as two groups.
bool CountGroups(const std::string &part, bool endsTheAddress, int &groups)
{
    if (part.empty()) {
        return true;
    }
    std::vector<std::string> pieces = Split(part, ':');
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (endsTheAddress && i + 1 == pieces.size() && IsIpv4Address(pieces[i])) {
            groups += 2;
        } else if (IsHexGroup(pieces[i])) {
            ++groups;
        } else {
            return false;
        }
    }
    return true;
}

// Eight groups of 1 to 4 hex digits joined by ':', or fewer with one "::"
// standing for the zero groups left out; a "%ZONE" may follow.
bool IsIpv6Address(std::string text)
{
    if (std::size_t zone = text.find('%'); zone != std::string::npos) {
        if (zone + 1 == text.size()) {
            return false;
        }
        text.resize(zone);
    }
    int groups = 0;
    std::size_t gap = text.find("::");
    if (gap == std::string::npos) {
        return CountGroups(text, true, groups) && groups == 8;
    }
    return text.find("::", gap + 1) == std::string::npos &&
           CountGroups(text.substr(0, gap), false, groups) &&
           CountGroups(text.substr(gap + 2), true, groups) && groups <= 7;
}

} // namespace

// tcp://ADDRESS and socket://ADDRESS alike: what follows "://".
std::unique_ptr<PortSettings> ParseTcpText(const std::string &text, std::string &error)
{
    const std::string scheme = text.substr(0, text.find("://") + 3);
    std::string address = text.substr(scheme.size());
    // A path, even "/" alone, means nothing to a raw connection.
    if (std::size_t slash = address.find('/'); slash != std::string::npos) {
        error = "nothing may follow the address, not even '/': write " + scheme +
                address.substr(0, slash);
        return nullptr;
    }
    if (!address.empty() && address.front() == '[') {
        std::size_t close = address.find(']');
        if (close != std::string::npos && !IsIpv6Address(address.substr(1, close - 1))) {
            error = "brackets hold an IPv6 address only: write " + scheme +
                    address.substr(1, close - 1) + address.substr(close + 1);
            return nullptr;
        }
    } else if (std::count(address.begin(), address.end(), ':') > 1) {
        // "::1" could be host "::" and port 1 or the host "::1": brackets tell.
        if (!IsIpv6Address(address)) {
            error = "\"" + address +
                    "\" holds more than one ':' and is not an IPv6 address: write " + scheme +
                    "HOST:PORT";
            return nullptr;
        }
        error = "an IPv6 address goes in brackets: " + scheme + "[" + address + "]:PORT, or " +
                scheme + "[" + address + "] for port " + std::to_string(kDefaultTcpPort);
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

std::string TcpConnectStopped(const std::string &name)
{
    return "cannot connect to " + name + ": stopped by " + SignalName(StopSignal());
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
