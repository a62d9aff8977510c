// A serial printer: raw termios, 8 data bits, the speed, parity, stop bits and
// flow control of the port's options.
#include "serial_port.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "device_port.h"
#include "fd_port.h"
#include "file_port_check.h"
#include "serial_options.h"

namespace quillor::cli {
namespace {

struct BaudRow {
    unsigned baud;
    speed_t speed;
};

// The termios constant of each speed of kSerialSpeeds.
constexpr BaudRow kBauds[] = {
    {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
    {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// A speed added to kSerialSpeeds needs a row in kBauds as well; without one the options parse but
// OpenSerialPort refuses the speed.
std::optional<speed_t> SpeedOf(unsigned baud)
{
    for (const BaudRow &row : kBauds) {
        if (row.baud == baud) {
            return row.speed;
        }
    }
    return std::nullopt;
}

std::unique_ptr<PortSettings> ParseSerial(const std::string &text, std::string &error)
{
    auto settings = std::make_unique<SerialSettings>();
    std::string head = text.substr(0, text.find('?'));
    settings->path = head.substr(std::strlen(kSerialScheme.prefix));
    if (settings->path.rfind("//", 0) == 0) {
        settings->path = settings->path.substr(2);
    }
    if (settings->path.empty() || settings->path[0] != '/') {
        error = "serial: needs a device path, e.g. serial:/dev/ttyUSB0?baud=38400";
        return nullptr;
    }
    error = RegularFilePortError(settings->path);
    if (!error.empty() || !ParseSerialOptions(text, *settings, error)) {
        return nullptr;
    }
    return settings;
}

std::string PrintSerial(const PortSettings &settings)
{
    const auto &serial = static_cast<const SerialSettings &>(settings);
    // A path that starts with "//" keeps it behind the "//" that the parser
    // takes off.
    std::string text = kSerialScheme.prefix;
    text += (serial.path.rfind("//", 0) == 0 ? "//" : "") + serial.path;
    return text + PrintSerialOptions(serial);
}

std::unique_ptr<Port> OpenSerial(const PortSettings &settings, int timeoutMs, std::string &error)
{
    const auto &serial = static_cast<const SerialSettings &>(settings);
    return OpenSerialPort(serial.path, serial, timeoutMs, error);
}

bool IsPseudoTerminal(const std::string &path) { return path.rfind("/dev/pts/", 0) == 0; }

// Raw mode, 8 data bits, and the parity, stop bits and flow control of
// settings.
void SetLine(termios &mode, const SerialSettings &settings)
{
    cfmakeraw(&mode);
    // mode comes in with the port's current flags, and cfmakeraw does not clear CSTOPB, PARODD or
    // CRTSCTS, so settings of an earlier user would survive without this.
    mode.c_cflag &= static_cast<tcflag_t>(~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS));
    // CREAD turns the receiver on; CLOCAL ignores the modem control lines, so a missing carrier
    // does not hold the port up.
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
    // With both at zero a read returns at once, with no bytes if none wait.
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
}

} // namespace

// serial_port.h declares this extern, which gives the const external linkage so that the table in
// port_locator.cpp can point to it. alsoMatches stays null: on this platform only the prefix
// selects a serial port.
const PortScheme kSerialScheme = {"serial:",
                                  ParseSerial,
                                  PrintSerial,
                                  OpenSerial,
                                  "serial:/dev/ttyUSB0?baud=38400+parity=none+flow=rts",
                                  "a serial port, options as CUPS writes them"};

// The speed is looked up before the device is opened, so a bad one leaves the port untouched. Once
// open has succeeded, each failure path closes fd itself; on success fd goes to the FdPort.
std::unique_ptr<Port> OpenSerialPort(const std::string &path, const SerialSettings &settings,
                                     int timeoutMs, std::string &error)
{
    std::optional<speed_t> speed = SpeedOf(settings.baud);
    if (!speed) {
        error = "cannot set up " + path + ": " + std::to_string(settings.baud) +
                " is not a speed a serial port offers";
        return nullptr;
    }
    // O_NOCTTY keeps the port from becoming the process's controlling terminal, and O_NONBLOCK
    // lets open return without waiting for a carrier, since CLOCAL may not be set yet.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = DeviceOpenError(path, errno);
        return nullptr;
    }
    termios mode{};
    if (tcgetattr(fd, &mode) != 0) {
        // The message is built before close, which may change errno.
        error = path + " is not a serial port (" + std::strerror(errno) +
                "); for a USB printer-class device give its path without serial:";
        close(fd);
        return nullptr;
    }
    SetLine(mode, settings);
    cfsetispeed(&mode, *speed);
    cfsetospeed(&mode, *speed);
    if (tcsetattr(fd, TCSANOW, &mode) != 0) {
        error = "cannot set up " + path + ": " + std::strerror(errno);
        close(fd);
        return nullptr;
    }
    // A terminal may take the call and still not do what it was asked: a
    // pseudo-terminal has no parity bit.
    termios taken{};
    // The flags are read back only when parity was asked for; if that read fails, the port is
    // opened all the same.
    if (settings.parity != Parity::None && tcgetattr(fd, &taken) == 0 &&
        (taken.c_cflag & PARENB) == 0) {
        error = "cannot set up " + path + ": this terminal cannot do parity (" +
                (isatty(fd) && IsPseudoTerminal(path) ? "a pseudo-terminal has no parity bit"
                                                      : "its driver keeps no parity bit") +
                "): use parity=none";
        close(fd);
        return nullptr;
    }
    // Drops bytes received under the old line settings, and unsent output, so that neither mixes
    // with the first command and its reply.
    tcflush(fd, TCIOFLUSH);
    return std::make_unique<FdPort>(fd, FdPort::Kind::Terminal, "serial:" + path, timeoutMs,
                                    true); // opened O_NONBLOCK
}

} // namespace quillor::cli
