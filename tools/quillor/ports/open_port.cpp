/*
 * Turns a parsed PortLocator into an open port by handing its fields to the opener of its kind,
 * and words the errors of opening a device file with advice that suits a POSIX system. The openers
 * share one convention: a null result with the reason in error.
 */
#include "open_port.h"

#include <cerrno>
#include <cstring>

#include "sim_port.h"

namespace quillor::cli {

std::string DeviceOpenError(const std::string &path, int error)
{
    std::string text = "cannot open " + path + ": " + std::strerror(error);
    switch (error) {
    case ENOENT:
        return text + " (is the printer plugged in and switched on? USB printers appear as "
                      "/dev/usb/lp0 once the usblp driver is loaded: see the README)";
    case EACCES:
    case EPERM:
        return text + " (add yourself to the group that owns it, usually lp, and log in again: "
                      "see the README)";
    case EBUSY:
        return text + " (another program, perhaps CUPS, holds it)";
    default:
        return text;
    }
}

std::unique_ptr<Port> OpenPort(const PortLocator &locator, int timeoutMs, std::string &error)
{
    // The switch has no default; a value outside the enumerators falls through to the error below
    // it. The simulated port is the one kind that gets no timeout.
    switch (locator.kind) {
    case PortLocator::Kind::Sim:
        return OpenSimPort(locator.sim, error);
    case PortLocator::Kind::Tcp:
        return OpenTcpPort(locator.host, locator.tcpPort, timeoutMs, error);
    case PortLocator::Kind::Device:
        return OpenDevicePort(locator.path, timeoutMs, error);
    case PortLocator::Kind::Serial:
        return OpenSerialPort(locator.path, locator.serial, timeoutMs, error);
    }
    error = "unknown kind of port";
    return nullptr;
}

} // namespace quillor::cli
