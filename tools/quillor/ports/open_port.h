// Opens the port that a PortLocator names.
#pragma once

#include <memory>
#include <string>

#include "port.h"
#include "port_locator.h"

namespace quillor::cli {

// Opens the port, or returns null with a one-line reason in error ("cannot
// connect to tcp://10.0.0.9:9100: Connection refused"). Nothing is sent to
// the printer. timeoutMs is the port's own timeout, also the connect timeout.
std::unique_ptr<Port> OpenPort(const PortLocator &locator, int timeoutMs, std::string &error);

// The ports one by one.
std::unique_ptr<Port> OpenTcpPort(const std::string &host, unsigned port, int timeoutMs,
                                  std::string &error);
std::unique_ptr<Port> OpenDevicePort(const std::string &path, int timeoutMs, std::string &error);
std::unique_ptr<Port> OpenSerialPort(const std::string &path, const SerialSettings &settings,
                                     int timeoutMs, std::string &error);

// Why opening a device file failed, with what to do about it.
std::string DeviceOpenError(const std::string &path, int error);

} // namespace quillor::cli
