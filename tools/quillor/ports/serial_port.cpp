// A serial printer: raw termios, 8 data bits, the speed, parity, stop bits and
// flow control of the port's options.
#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "fd_port.h"
#include "open_port.h"

namespace quillor::cli {
namespace {

speed_t SpeedOf(unsigned baud)
{
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    case 460800:
        return B460800;
    case 921600:
        return B921600;
    default:
        return B9600;
    }
}

} // namespace

std::unique_ptr<Port> OpenSerialPort(const std::string &path, const SerialSettings &settings,
                                     int timeoutMs, std::string &error)
{
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = DeviceOpenError(path, errno);
        return nullptr;
    }
    termios mode{};
    if (tcgetattr(fd, &mode) != 0) {
        error = path + " is not a serial port (" + std::strerror(errno) +
                "); for a USB printer-class device give its path without serial:";
        close(fd);
        return nullptr;
    }
    cfmakeraw(&mode);
    mode.c_cflag &= static_cast<tcflag_t>(~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS));
    mode.c_cflag |= CS8 | CREAD | CLOCAL;
    if (settings.parity != Parity::None) {
        mode.c_cflag |= PARENB;
        if (settings.parity == Parity::Odd) {
            mode.c_cflag |= PARODD;
        }
    }
    if (settings.stopBits == 2) {
        mode.c_cflag |= CSTOPB;
    }
    mode.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF | IXANY));
    if (settings.flow == Flow::Hardware) {
        mode.c_cflag |= CRTSCTS;
    } else if (settings.flow == Flow::Software) {
        mode.c_iflag |= IXON | IXOFF;
    }
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    cfsetispeed(&mode, SpeedOf(settings.baud));
    cfsetospeed(&mode, SpeedOf(settings.baud));
    if (tcsetattr(fd, TCSANOW, &mode) != 0) {
        error = "cannot set up " + path + ": " + std::strerror(errno);
        close(fd);
        return nullptr;
    }
    tcflush(fd, TCIOFLUSH);
    return std::make_unique<FdPort>(fd, FdPort::Kind::Terminal, "serial:" + path, timeoutMs);
}

} // namespace quillor::cli
