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

#include "decimal.h"
#include "device_port.h"
#include "fd_port.h"

namespace quillor::cli {
namespace {

// Pairs a speed as a number with the termios constant for it. The constants are codes that need
// not equal the speed, so a number can't be passed to cfsetispeed directly.
struct BaudRow {
    unsigned baud;
    speed_t speed;
};

// The speeds that termios offers.
constexpr BaudRow kBauds[] = {
    {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
    {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// Serves twice: ParseBaud uses it to refuse a speed while parsing, and OpenSerialPort to get the
// constant. A row added to kBauds is therefore accepted and usable at once.
std::optional<speed_t> SpeedOf(unsigned baud)
{
    for (const BaudRow &row : kBauds) {
        if (row.baud == baud) {
            return row.speed;
        }
    }
    return std::nullopt;
}

bool ParseBaud(const std::string &value, SerialSettings &serial, std::string &error)
{
    std::optional<unsigned> baud = tools::ParseDecimal(value, 4000000);
    if (!baud || !SpeedOf(*baud)) {
        error = "baud=" + value +
                " is not a speed a serial port offers (1200 to 921600, e.g. 9600, 19200, 38400, "
                "115200)";
        return false;
    }
    // Stored only after both checks, so a refused speed leaves the settings as they were.
    serial.baud = *baud;
    return true;
}

// The settings go unnamed because nothing is stored; the parameter is there to fit the parse
// pointer of SerialOptionRow.
bool ParseBits(const std::string &value, SerialSettings &, std::string &error)
{
    if (value != "8") {
        error =
            "bits=" + value + " is not supported: the printer's binary commands need 8 data bits";
        return false;
    }
    return true;
}

// A word of an option's value and what it stands for.
template <typename Value> struct Word {
    const char *word;
    Value value;
};

constexpr Word<Parity> kParities[] = {
    {"none", Parity::None}, {"even", Parity::Even}, {"odd", Parity::Odd}};

// Several words may share a value, and their order counts: WordOf takes the first match, so "hard"
// and "rtscts" are both printed back as "rts", and "soft" as "xonxoff".
constexpr Word<Flow> kFlows[] = {
    {"none", Flow::None},       {"rts", Flow::Hardware},     {"hard", Flow::Hardware},
    {"rtscts", Flow::Hardware}, {"xonxoff", Flow::Software}, {"soft", Flow::Software},
};

// Compares the whole word, with case, so "Even" is not found. out is written only on a match,
// which lets ParseParity and ParseFlow pass the settings' own field.
template <typename Value, std::size_t N>
bool FindWord(const Word<Value> (&words)[N], const std::string &text, Value &out)
{
    for (const Word<Value> &word : words) {
        if (text == word.word) {
            out = word.value;
            return true;
        }
    }
    return false;
}

bool ParseParity(const std::string &value, SerialSettings &serial, std::string &error)
{
    if (!FindWord(kParities, value, serial.parity)) {
        error = "parity=" + value + " is not one of none, even, odd";
        return false;
    }
    return true;
}

bool ParseFlow(const std::string &value, SerialSettings &serial, std::string &error)
{
    if (!FindWord(kFlows, value, serial.flow)) {
        error = "flow=" + value + " is not one of none, rts (hard, rtscts), xonxoff (soft)";
        return false;
    }
    return true;
}

bool ParseStop(const std::string &value, SerialSettings &serial, std::string &error)
{
    if (value != "1" && value != "2") {
        error = "stop=" + value + " is not 1 or 2";
        return false;
    }
    serial.stopBits = value == "1" ? 1 : 2;
    return true;
}

// One row per option: adding a row to kSerialOptions makes the option known to the parser and puts
// it in the list that the unknown-option message gives. PrintSerial doesn't use the table and
// needs its own line for a new option.
struct SerialOptionRow {
    const char *name;
    const char *example; // a value, for the message when none is given
    bool (*parse)(const std::string &value, SerialSettings &serial, std::string &error);
};

constexpr SerialOptionRow kSerialOptions[] = {
    {"baud", "38400", ParseBaud}, {"bits", "8", ParseBits}, {"parity", "none", ParseParity},
    {"flow", "none", ParseFlow},  {"stop", "1", ParseStop},
};

// Finds the option's row by name and leaves the value to the row's parse function. The check for a
// missing value comes first, so the parse functions see an empty value only when the text was like
// "baud=".
bool ParseSerialOption(const PortOption &option, SerialSettings &serial, std::string &error)
{
    for (const SerialOptionRow &row : kSerialOptions) {
        if (option.name != row.name) {
            continue;
        }
        if (!option.hasValue) {
            error = "serial option " + option.name + " needs a value, e.g. " + option.name + "=" +
                    row.example;
            return false;
        }
        return row.parse(option.value, serial, error);
    }
    std::string known;
    for (const SerialOptionRow &row : kSerialOptions) {
        known += (known.empty() ? "" : ", ") + std::string(row.name);
    }
    error = "unknown serial option \"" + option.name + "\" (known: " + known + ")";
    return false;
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
    if (!ParsePortOptions(text, *settings, ParseSerialOption, error)) {
        return nullptr;
    }
    return settings;
}

// A word of the value: the first of the table's words for it.
template <typename Value, std::size_t N>
const char *WordOf(const Word<Value> (&words)[N], Value value)
{
    for (const Word<Value> &word : words) {
        if (word.value == value) {
            return word.word;
        }
    }
    // Reached only for a value that has no word in the table; the first word, "none" in both
    // tables here, stands in.
    return words[0].word;
}

// Writes the settings back as text that ParseSerial reads to the same path and options. Only what
// differs from a default-made SerialSettings is written, so the text stays short and a port with
// all defaults prints without a '?'.
std::string PrintSerial(const PortSettings &settings)
{
    const auto &serial = static_cast<const SerialSettings &>(settings);
    const SerialSettings defaults;
    // A path that starts with "//" keeps it behind the "//" that the parser
    // takes off.
    std::string text = kSerialScheme.prefix;
    text += (serial.path.rfind("//", 0) == 0 ? "//" : "") + serial.path;
    std::string options;
    // The first option is led by '?' and the later ones by '+', as in "?parity=even+stop=2".
    auto add = [&options](const std::string &option) {
        options += (options.empty() ? "?" : "+") + option;
    };
    if (serial.baud != defaults.baud) {
        add("baud=" + std::to_string(serial.baud));
    }
    if (serial.parity != defaults.parity) {
        add(std::string("parity=") + WordOf(kParities, serial.parity));
    }
    if (serial.flow != defaults.flow) {
        add(std::string("flow=") + WordOf(kFlows, serial.flow));
    }
    if (serial.stopBits != defaults.stopBits) {
        add("stop=" + std::to_string(serial.stopBits));
    }
    return text + options;
}

std::unique_ptr<Port> OpenSerial(const PortSettings &settings, int timeoutMs, std::string &error)
{
    const auto &serial = static_cast<const SerialSettings &>(settings);
    return OpenSerialPort(serial.path, serial, timeoutMs, error);
}

// Judges by the name alone and only chooses the wording of the parity error; a pseudo-terminal
// reached by another path gets the general wording.
bool IsPseudoTerminal(const std::string &path) { return path.rfind("/dev/pts/", 0) == 0; }

// Raw mode, 8 data bits, and the parity, stop bits and flow control of
// settings.
void SetLine(termios &mode, const SerialSettings &settings)
{
    // The base for the rest: no echo, no line editing, no signals from input characters and no
    // translation of output, any of which would alter binary data. It has to come first, since it
    // also changes flags that are set below.
    cfmakeraw(&mode);
    // Cleared first because mode holds what the device was last set to; without this, an earlier
    // user's parity, second stop bit or hardware flow control would remain.
    mode.c_cflag &= static_cast<tcflag_t>(~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS));
    // CREAD turns the receiver on, and CLOCAL makes the driver ignore the modem control lines, so
    // a cable without carrier detect still works.
    mode.c_cflag |= CS8 | CREAD | CLOCAL;
    if (settings.parity != Parity::None) {
        mode.c_cflag |= PARENB;
        // PARENB alone means even parity; PARODD changes it to odd.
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
        // IXON lets the printer pause our output with XOFF, and IXOFF lets the driver pause the
        // printer. The driver then takes the XON and XOFF characters out of the input.
        mode.c_iflag |= IXON | IXOFF;
    }
    // With both at 0 a read returns at once with the bytes that are there, perhaps none, so any
    // waiting has to be done outside the read.
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
}

} // namespace

const PortScheme kSerialScheme = {"serial:",
                                  ParseSerial,
                                  PrintSerial,
                                  OpenSerial,
                                  "serial:/dev/ttyUSB0?baud=38400+parity=none+flow=rts",
                                  "a serial port, options as CUPS writes them"};

std::unique_ptr<Port> OpenSerialPort(const std::string &path, const SerialSettings &settings,
                                     int timeoutMs, std::string &error)
{
    // Looked up before the device is opened, so a bad speed in settings that didn't come from the
    // parser fails without touching the device.
    std::optional<speed_t> speed = SpeedOf(settings.baud);
    if (!speed) {
        error = "cannot set up " + path + ": " + std::to_string(settings.baud) +
                " is not a speed a serial port offers";
        return nullptr;
    }
    // O_NOCTTY keeps the line from becoming the process's controlling terminal, O_NONBLOCK keeps
    // open from waiting for a carrier, and O_CLOEXEC keeps the descriptor out of programs that the
    // process starts.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = DeviceOpenError(path, errno);
        return nullptr;
    }
    termios mode{};
    // Fails for what is not a terminal, such as /dev/usb/lp0, and otherwise gives the current mode
    // for SetLine to change. The message is built before close, which could change errno.
    if (tcgetattr(fd, &mode) != 0) {
        error = path + " is not a serial port (" + std::strerror(errno) +
                "); for a USB printer-class device give its path without serial:";
        close(fd);
        return nullptr;
    }
    SetLine(mode, settings);
    // The speeds go in after SetLine and before tcsetattr: these calls only change the struct, and
    // the device gets speed and mode together.
    cfsetispeed(&mode, *speed);
    cfsetospeed(&mode, *speed);
    // TCSANOW applies the mode at once, without waiting for output still queued from before.
    if (tcsetattr(fd, TCSANOW, &mode) != 0) {
        error = "cannot set up " + path + ": " + std::strerror(errno);
        close(fd);
        return nullptr;
    }
    // A terminal may take the call and still not do what it was asked: a
    // pseudo-terminal has no parity bit.
    termios taken{};
    // The mode is read back only when parity was asked for. If PARENB didn't stay set, the port is
    // refused, as data would otherwise go out without the parity that the printer expects.
    if (settings.parity != Parity::None && tcgetattr(fd, &taken) == 0 &&
        (taken.c_cflag & PARENB) == 0) {
        error = "cannot set up " + path + ": this terminal cannot do parity (" +
                (isatty(fd) && IsPseudoTerminal(path) ? "a pseudo-terminal has no parity bit"
                                                      : "its driver keeps no parity bit") +
                "): use parity=none";
        close(fd);
        return nullptr;
    }
    // Drops bytes received but not read and bytes written but not sent, so that leftovers from
    // before aren't taken for the printer's replies. It comes after the new mode is set, so what
    // arrived under the old settings goes too.
    tcflush(fd, TCIOFLUSH);
    return std::make_unique<FdPort>(fd, FdPort::Kind::Terminal, "serial:" + path, timeoutMs);
}

} // namespace quillor::cli
