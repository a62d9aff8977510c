// tcp://HOST[:PORT]: a network printer over raw TCP.
#pragma once

#include <memory>
#include <string>

#include "port_scheme.h"

namespace quillor::cli {

inline constexpr unsigned kDefaultTcpPort = 9100; // the raw printing port

struct TcpSettings : PortSettings {
    std::string host; // without the brackets of an IPv6 address
    unsigned port = kDefaultTcpPort;
};

extern const PortScheme kTcpScheme;
extern const PortScheme kSocketScheme; // socket://HOST[:PORT], the same port

// Parses tcp://ADDRESS or socket://ADDRESS into TcpSettings; null with the
// reason in error.
std::unique_ptr<PortSettings> ParseTcpText(const std::string &text, std::string &error);
// The settings as tcp://HOST:PORT or socket://HOST:PORT, IPv6 in brackets.
std::string PrintTcpText(const PortSettings &settings);
std::string PrintSocketText(const PortSettings &settings);
// tcp://HOST:PORT, the name of an open connection.
std::string TcpPortName(const std::string &host, unsigned port);

// Why a connect ended without a connection when a stop signal ended its
// wait: "cannot connect to tcp://HOST:PORT: stopped by SIGINT".
std::string TcpConnectStopped(const std::string &name);

// Connects within timeoutMs, or returns null with the reason in error. A stop
// signal ends the connect's wait, as it ends every wait of a port.
std::unique_ptr<Port> OpenTcpPort(const std::string &host, unsigned port, int timeoutMs,
                                  std::string &error);

} // namespace quillor::cli
