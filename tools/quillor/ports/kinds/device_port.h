// A printer device file such as /dev/usb/lp0: any path that starts with '/'.
#pragma once

#include <memory>
#include <string>

#include "port_scheme.h"

namespace quillor::cli {

struct DeviceSettings : PortSettings {
    std::string path;
};

extern const PortScheme kDeviceScheme;
extern const PortScheme kParallelScheme; // parallel:PATH, the same port

std::unique_ptr<Port> OpenDevicePort(const std::string &path, int timeoutMs, std::string &error);

// Why opening a device file failed, with what to do about it.
std::string DeviceOpenError(const std::string &path, int error);

} // namespace quillor::cli
