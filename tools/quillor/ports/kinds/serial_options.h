// The options of a serial port's text, as CUPS writes them: baud=N, bits=8,
// parity=none|even|odd, flow=none|rts|xonxoff (also hard, rtscts, soft),
// stop=1|2. The serial ports of every platform parse them here and differ
// only in the device's name.
#pragma once

#include <string>

#include "serial_port.h"

namespace quillor::cli {

// The speeds that quillor sets on a serial port, on every platform: each has
// its termios constant in serial_port_posix.cpp, and Windows takes the number.
inline constexpr unsigned kSerialSpeeds[] = {1200,  2400,   4800,   9600,   19200, 38400,
                                             57600, 115200, 230400, 460800, 921600};

bool IsSerialSpeed(unsigned baud);

// Parses the options after text's '?' into settings; false with the reason
// of the first that fails.
bool ParseSerialOptions(const std::string &text, SerialSettings &settings, std::string &error);

// "?baud=38400+flow=rts": the options that differ from the defaults, in a
// fixed order; empty when none do.
std::string PrintSerialOptions(const SerialSettings &settings);

} // namespace quillor::cli
