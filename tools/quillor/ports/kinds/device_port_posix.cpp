// A printer device file such as /dev/usb/lp0 (the usblp driver), read and
// written both ways.
#include "device_port.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "fd_port.h"
#include "file_port_check.h"

namespace quillor::cli {
namespace {

std::unique_ptr<PortSettings> ParseDevice(const std::string &text, std::string &error)
{
    if (std::size_t question = text.find('?'); question != std::string::npos) {
        error = "a device path takes no options (for a serial port write serial:" + text + ")";
        return nullptr;
    }
    error = RegularFilePortError(text);
    if (!error.empty()) {
        return nullptr;
    }
    auto settings = std::make_unique<DeviceSettings>();
    settings->path = text;
    return settings;
}

// parallel:/dev/lp0, as CUPS names a parallel port: the device path after it.
std::unique_ptr<PortSettings> ParseParallel(const std::string &text, std::string &error)
{
    std::string path = text.substr(std::strlen(kParallelScheme.prefix));
    if (path.empty() || path.front() != '/') {
        error = "give a device path: parallel:/dev/lp0";
        return nullptr;
    }
    return ParseDevice(path, error);
}

std::string PrintDevice(const PortSettings &settings)
{
    return static_cast<const DeviceSettings &>(settings).path;
}

std::string PrintParallel(const PortSettings &settings)
{
    return kParallelScheme.prefix + PrintDevice(settings);
}

std::unique_ptr<Port> OpenDevice(const PortSettings &settings, int timeoutMs, std::string &error)
{
    return OpenDevicePort(static_cast<const DeviceSettings &>(settings).path, timeoutMs, error);
}

} // namespace

const PortScheme kDeviceScheme = {
    "/", ParseDevice, PrintDevice, OpenDevice, "a device path such as /dev/usb/lp0", ""};
const PortScheme kParallelScheme = {"parallel:",         ParseParallel,
                                    PrintParallel,       OpenDevice,
                                    "parallel:/dev/lp0", "a parallel port's device path"};

std::string DeviceOpenError(const std::string &path, int error)
{
    std::string text = "cannot open " + path + ": " + std::strerror(error);
    switch (error) {
    case ENOENT:
        return text + " (is the printer plugged in and switched on? USB printers appear as "
                      "/dev/usb/lp0 once the usblp driver is loaded: see the README)";
    case EACCES:
    case EPERM: {
        // The group that owns the device: dialout for serial ports, lp for
        // printer devices, as Debian sets them up.
        std::string groupName = path.rfind("/dev/tty", 0) == 0 ? "dialout" : "lp";
        struct stat info {};
        if (stat(path.c_str(), &info) == 0) {
            if (const struct group *owner = getgrgid(info.st_gid);
                owner != nullptr && info.st_gid != 0) {
                groupName = owner->gr_name;
            }
        }
        return text + " (add yourself to the group " + groupName +
               " that may open it: sudo usermod " + "-aG " + groupName +
               " $USER, then log in again; see the README)";
    }
    case EBUSY:
        return text + " (another program, perhaps CUPS, holds it)";
    default:
        return text;
    }
}

std::unique_ptr<Port> OpenDevicePort(const std::string &path, int timeoutMs, std::string &error)
{
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = DeviceOpenError(path, errno);
        return nullptr;
    }
    // A file made regular since the command line was checked.
    struct stat opened {};
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
        close(fd);
        error = RegularFileOpenedError(path);
        return nullptr;
    }
    FdPort::Kind kind = FdPort::Kind::Device;
    if (isatty(fd)) {
        // A terminal given as a device file passes bytes unchanged; its speed
        // stays as it is (serial: sets it).
        termios mode{};
        if (tcgetattr(fd, &mode) == 0) {
            cfmakeraw(&mode);
            mode.c_cc[VMIN] = 0;
            mode.c_cc[VTIME] = 0;
            tcsetattr(fd, TCSANOW, &mode);
        }
        kind = FdPort::Kind::Terminal;
    }
    return std::make_unique<FdPort>(fd, kind, path, timeoutMs, true); // opened O_NONBLOCK
}

} // namespace quillor::cli
