// The --port argument of the quillor command, parsed:
//   sim[?OPTIONS]                     the in-process virtual printer (the default)
//   tcp://HOST[:PORT]                 a network printer, raw TCP, port 9100 by default
//   /dev/usb/lp0                      a USB printer-class device (any device path)
//   serial:/dev/ttyUSB0[?OPTIONS]     a serial printer, options as CUPS writes them
// OPTIONS are NAME=VALUE or NAME, joined by '+' or '&'.
#pragma once

#include <optional>
#include <string>

#include "faults.h"

namespace quillor::cli {

enum class Parity { None, Even, Odd };
enum class Flow { None, Software, Hardware };

struct SerialSettings {
    unsigned baud = 9600; // the default speed of a serial port
    Parity parity = Parity::None;
    Flow flow = Flow::None;
    unsigned stopBits = 1;
};

struct SimSettings {
    // Where the virtual printer keeps its settings between runs; nullopt: the
    // default file, "": none (the printer starts from its defaults each run).
    std::optional<std::string> statePath;
    std::string pagesDir; // empty: pages are not written to files
    sim::Faults faults;
};

struct PortLocator {
    enum class Kind { Sim, Tcp, Device, Serial };
    Kind kind = Kind::Sim;
    std::string text; // as given
    std::string host;
    unsigned tcpPort = 9100;
    std::string path; // device and serial
    SerialSettings serial;
    SimSettings sim;
};

// Parses text; on failure returns nullopt with a one-line reason in error.
std::optional<PortLocator> ParsePortLocator(const std::string &text, std::string &error);

// The default state file of the virtual printer:
// $XDG_STATE_HOME/quillor/virtual-printer.json, else
// ~/.local/state/quillor/virtual-printer.json; empty without a home.
std::string DefaultSimStatePath();

} // namespace quillor::cli
