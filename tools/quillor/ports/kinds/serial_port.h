// serial:/dev/ttyUSB0[?OPTIONS] (serial:COM3 or COM3 on Windows): a serial
// printer, with the options that CUPS writes (serial_options.h).
#pragma once

#include <memory>
#include <string>

#include "port_scheme.h"

namespace quillor::cli {

enum class Parity { None, Even, Odd };
enum class Flow { None, Software, Hardware };

struct SerialSettings : PortSettings {
    std::string path;
    unsigned baud = 9600; // the default speed of a serial port
    Parity parity = Parity::None;
    Flow flow = Flow::None;
    unsigned stopBits = 1;
};

extern const PortScheme kSerialScheme;

// Opens path as a raw serial port, 8 data bits, with settings' speed, parity,
// stop bits and flow control (settings.path is not used).
std::unique_ptr<Port> OpenSerialPort(const std::string &path, const SerialSettings &settings,
                                     int timeoutMs, std::string &error);

} // namespace quillor::cli
