// A printer device file such as /dev/usb/lp0 (the usblp driver), read and
// written both ways.
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "fd_port.h"
#include "open_port.h"

namespace quillor::cli {

std::unique_ptr<Port> OpenDevicePort(const std::string &path, int timeoutMs, std::string &error)
{
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = DeviceOpenError(path, errno);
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
    return std::make_unique<FdPort>(fd, kind, path, timeoutMs);
}

} // namespace quillor::cli
