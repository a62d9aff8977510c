#include "port_locator.h"

#include <cstdlib>
#include <utility>
#include <vector>

namespace quillor::cli {
namespace {

// hasValue tells "flow" from "flow=": both leave value empty, but the first is reported as lacking
// a value and the second as having a wrong one.
struct Option {
    std::string name;
    std::string value;
    bool hasValue = false;
};

// "a=1+b&c" into {a,1}, {b,2}, {c}.
bool SplitOptions(const std::string &text, std::vector<Option> &options, std::string &error)
{
    std::size_t at = 0;
    // The bound is <= so that an empty item at the end is seen too: "a=1+" leaves at equal to the
    // size, 4, after the first item, and the next round refuses the empty rest. An empty text
    // fails the same way, so "sim?" is an error. After the last item end is the size, and at = end
    // + 1 ends the loop.
    while (at <= text.size()) {
        std::size_t end = text.find_first_of("+&", at);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string item = text.substr(at, end - at);
        if (item.empty()) {
            error = "empty option in \"" + text + "\"";
            return false;
        }
        Option option;
        // Only the first '=' divides the item, so "state=/tmp/a=b" has the value "/tmp/a=b".
        // Without one, equals is npos and substr takes the whole item as the name.
        std::size_t equals = item.find('=');
        option.name = item.substr(0, equals);
        if (equals != std::string::npos) {
            option.value = item.substr(equals + 1);
            option.hasValue = true;
        }
        options.push_back(std::move(option));
        at = end + 1;
    }
    return true;
}

// Reads a plain decimal number from 0 to limit. out is written only on success, so a caller's
// default survives a refused text.
bool ParseNumber(const std::string &text, unsigned long limit, unsigned &out)
{
    // At most 9 digits means at most 999999999, which fits an unsigned long of 32 bits, so strtoul
    // can't overflow. The digits are checked first because strtoul itself would take leading
    // blanks and a sign, and would turn "-1" into a huge number.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
    if (value > limit) {
        return false;
    }
    out = static_cast<unsigned>(value);
    return true;
}

// The speeds that termios offers.
bool IsSupportedBaud(unsigned baud)
{
    static const unsigned kSpeeds[] = {1200,  2400,   4800,   9600,   19200, 38400,
                                       57600, 115200, 230400, 460800, 921600};
    for (unsigned speed : kSpeeds) {
        if (speed == baud) {
            return true;
        }
    }
    return false;
}

// Checks one serial option and stores it in serial. The name is checked before the value, so a
// misspelt option is reported as unknown even when it has no value. Options are applied in the
// order given and a repeated one overwrites: "baud=9600+baud=19200" leaves 19200.
bool ParseSerialOption(const Option &option, SerialSettings &serial, std::string &error)
{
    const std::string &v = option.value;
    static const char *const kNames[] = {"baud", "bits", "parity", "flow", "stop"};
    bool known = false;
    for (const char *name : kNames) {
        known = known || option.name == name;
    }
    if (!known) {
        error =
            "unknown serial option \"" + option.name + "\" (known: baud, bits, parity, flow, stop)";
        return false;
    }
    if (!option.hasValue) {
        error = "serial option " + option.name + " needs a value, e.g. " + option.name + "=" +
                (option.name == "baud"   ? "38400"
                 : option.name == "bits" ? "8"
                                         : "none");
        return false;
    }
    if (option.name == "baud") {
        // The number is stored before it is looked up in the list of speeds: baud=12345 is
        // refused, but serial.baud then holds 12345. The caller must drop the settings on failure,
        // as ParsePortLocator does by returning nullopt.
        if (!ParseNumber(v, 4000000, serial.baud) || !IsSupportedBaud(serial.baud)) {
            error = "baud=" + v +
                    " is not a speed a serial port offers (1200 to 921600, e.g. 9600, "
                    "19200, 38400, 115200)";
            return false;
        }
    } else if (option.name == "bits") {
        // There is nothing to store: 8 is the one width accepted, and the option is allowed just
        // so that it may be spelled out.
        if (v != "8") {
            error =
                "bits=" + v + " is not supported: the printer's binary commands need 8 data bits";
            return false;
        }
    } else if (option.name == "parity") {
        if (v == "none") {
            serial.parity = Parity::None;
        } else if (v == "even") {
            serial.parity = Parity::Even;
        } else if (v == "odd") {
            serial.parity = Parity::Odd;
        } else {
            error = "parity=" + v + " is not one of none, even, odd";
            return false;
        }
    } else if (option.name == "flow") {
        if (v == "none") {
            serial.flow = Flow::None;
        } else if (v == "soft" || v == "xonxoff") {
            serial.flow = Flow::Software;
        } else if (v == "hard" || v == "rts" || v == "rtscts") {
            serial.flow = Flow::Hardware;
        } else {
            error = "flow=" + v + " is not one of none, rts (hard, rtscts), xonxoff (soft)";
            return false;
        }
    } else if (option.name == "stop") {
        if (v != "1" && v != "2") {
            error = "stop=" + v + " is not 1 or 2";
            return false;
        }
        serial.stopBits = v == "1" ? 1 : 2;
    }
    return true;
}

// Handles state and pages here and passes other names to sim::SetFault, whose non-empty result is
// the reason for a refusal.
bool ParseSimOption(const Option &option, SimSettings &sim, std::string &error)
{
    if (option.name == "state") {
        // An empty value is accepted on purpose: "state=" and plain "state" both set statePath to
        // "", which means no state file, while leaving the option out keeps nullopt, the default
        // file.
        sim.statePath = option.value;
        return true;
    }
    if (option.name == "pages") {
        if (option.value.empty()) {
            error = "sim option pages needs a directory";
            return false;
        }
        sim.pagesDir = option.value;
        return true;
    }
    error = sim::SetFault(sim.faults, option.name, option.value);
    if (!error.empty()) {
        error = "sim option: " + error +
                " (known: state, pages, busy, partial, no-reply, other-setting, garbled, no-ack, "
                "drop-after)";
        return false;
    }
    return true;
}

bool ParseTcp(const std::string &rest, PortLocator &locator, std::string &error)
{
    std::string host = rest;
    std::string port;
    // One slash at the end is dropped, so "printer:9101/" reads as "printer:9101". The messages
    // still quote rest, the text as it was given.
    if (!host.empty() && host.back() == '/') {
        host.pop_back();
    }
    if (!host.empty() && host.front() == '[') {
        std::size_t close = host.find(']');
        if (close == std::string::npos) {
            error = "tcp://" + rest + ": missing ']' after the IPv6 address";
            return false;
        }
        std::string after = host.substr(close + 1);
        host = host.substr(1, close - 1);
        if (!after.empty()) {
            if (after[0] != ':') {
                error = "tcp://" + rest + ": expected ':PORT' after the IPv6 address";
                return false;
            }
            port = after.substr(1);
        }
    } else if (std::size_t colon = host.rfind(':'); colon != std::string::npos) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    if (host.empty()) {
        error = "tcp://" + rest + ": no host (write tcp://HOST or tcp://HOST:PORT)";
        return false;
    }
    locator.host = host;
    if (!port.empty() || rest.find(':') != std::string::npos) {
        // ParseNumber accepts 0, so that port is refused separately.
        if (!ParseNumber(port, 65535, locator.tcpPort) || locator.tcpPort == 0) {
            error = "tcp://" + rest + ": the port must be a number from 1 to 65535";
            return false;
        }
    }
    return true;
}

} // namespace

// The order of the steps matters: options are split before the kind is known, so an empty option
// is reported first, even for a port of no known kind. On every failure the half-filled locator is
// dropped and error holds the reason.
std::optional<PortLocator> ParsePortLocator(const std::string &text, std::string &error)
{
    PortLocator locator;
    locator.text = text;
    std::string head = text;
    std::string optionText;
    bool hasOptions = false;
    if (text.rfind("tcp://", 0) != 0) {
        std::size_t question = text.find('?');
        if (question != std::string::npos) {
            head = text.substr(0, question);
            optionText = text.substr(question + 1);
            hasOptions = true;
        }
    }
    std::vector<Option> options;
    if (hasOptions && !SplitOptions(optionText, options, error)) {
        error = text + ": " + error;
        return std::nullopt;
    }
    if (head == "sim") {
        locator.kind = PortLocator::Kind::Sim;
        for (const Option &option : options) {
            if (!ParseSimOption(option, locator.sim, error)) {
                error = text + ": " + error;
                return std::nullopt;
            }
        }
        return locator;
    }
    if (text.rfind("tcp://", 0) == 0) {
        locator.kind = PortLocator::Kind::Tcp;
        if (!ParseTcp(text.substr(6), locator, error)) {
            return std::nullopt;
        }
        return locator;
    }
    if (head.rfind("serial:", 0) == 0) {
        locator.kind = PortLocator::Kind::Serial;
        locator.path = head.substr(7);
        if (locator.path.rfind("//", 0) == 0) {
            locator.path = locator.path.substr(2);
        }
        if (locator.path.empty() || locator.path[0] != '/') {
            error = text + ": serial: needs a device path, e.g. serial:/dev/ttyUSB0?baud=38400";
            return std::nullopt;
        }
        for (const Option &option : options) {
            if (!ParseSerialOption(option, locator.serial, error)) {
                error = text + ": " + error;
                return std::nullopt;
            }
        }
        return locator;
    }
    if (!text.empty() && text[0] == '/') {
        // A '?' in a device path is taken as the start of options, so "/dev/ttyS0?baud=9600" is
        // refused here, with "serial:/dev/ttyS0?baud=9600" as the suggestion.
        if (hasOptions) {
            error = text +
                    ": a device path takes no options (for a serial port write serial:" + head +
                    "?" + optionText + ")";
            return std::nullopt;
        }
        locator.kind = PortLocator::Kind::Device;
        locator.path = text;
        return locator;
    }
    error = "unknown port \"" + text +
            "\": use sim, tcp://HOST[:PORT], a device path such as /dev/usb/lp0, or "
            "serial:/dev/ttyUSB0?baud=38400";
    return std::nullopt;
}

// A variable that is unset, empty or not an absolute path is passed over, so the result never
// depends on the current directory. With neither variable usable the result is empty.
std::string DefaultSimStatePath()
{
    if (const char *state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
        return std::string(state) + "/quillor/virtual-printer.json";
    }
    if (const char *home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return std::string(home) + "/.local/state/quillor/virtual-printer.json";
    }
    return {};
}

} // namespace quillor::cli
