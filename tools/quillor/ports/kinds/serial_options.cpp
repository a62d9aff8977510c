// The options of a serial port's text, as CUPS writes them, for the serial
// ports of every platform.
#include "serial_options.h"

#include <cstddef>
#include <optional>

#include "decimal.h"

namespace quillor::cli {
namespace {

bool ParseBaud(const std::string &value, SerialSettings &serial, std::string &error)
{
    std::optional<unsigned> baud = tools::ParseDecimal(value, 4000000);
    // Being in range is not enough: 14400 is refused because kSerialSpeeds does not hold it.
    // serial.baud is changed only after both tests pass.
    if (!baud || !IsSerialSpeed(*baud)) {
        error = "baud=" + value +
                " is not a speed a serial port offers (1200 to 921600, e.g. 9600, 19200, 38400, "
                "115200)";
        return false;
    }
    serial.baud = *baud;
    return true;
}

// Nothing is stored, since SerialSettings has no field for data bits; so bits=8 is accepted and
// PrintSerialOptions leaves it out.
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

// Several words may share a value. The first row for a value is the one WordOf prints, so
// flow=hard comes back as flow=rts and flow=soft as flow=xonxoff; reordering the rows can change
// the canonical text.
constexpr Word<Flow> kFlows[] = {
    {"none", Flow::None},       {"rts", Flow::Hardware},     {"hard", Flow::Hardware},
    {"rtscts", Flow::Hardware}, {"xonxoff", Flow::Software}, {"soft", Flow::Software},
};

// The match is exact, case included, and out keeps its old value when no word fits. N is deduced
// from the array, so a table can grow without a count to update.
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

struct SerialOptionRow {
    const char *name;
    const char *example; // a value, for the message when none is given
    bool (*parse)(const std::string &value, SerialSettings &serial, std::string &error);
};

// Each name here leads to its parser, and the unknown-option message lists the names in this
// order.
constexpr SerialOptionRow kSerialOptions[] = {
    {"baud", "38400", ParseBaud}, {"bits", "8", ParseBits}, {"parity", "none", ParseParity},
    {"flow", "none", ParseFlow},  {"stop", "1", ParseStop},
};

// Called through ParsePortOptions, one option at a time. Finds the row by name and rejects a
// missing or empty value before the row's parser runs, so the parsers get a non-empty value.
bool ParseSerialOption(const PortOption &option, SerialSettings &serial, std::string &error)
{
    for (const SerialOptionRow &row : kSerialOptions) {
        if (option.name != row.name) {
            continue;
        }
        // hasValue tells "baud" from "baud=", which both have an empty value.
        if (!option.hasValue) {
            error = "serial option " + option.name + " needs a value, e.g. " + option.name + "=" +
                    row.example;
            return false;
        }
        if (option.value.empty()) {
            // "baud=+9600": the '+' joined a second option, "9600".
            error = "serial option " + option.name + "= has no value: write " + option.name + "=" +
                    row.example + " ('+' joins options, so a value takes no sign)";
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

// A word of the value: the first of the table's words for it.
template <typename Value, std::size_t N>
const char *WordOf(const Word<Value> (&words)[N], Value value)
{
    for (const Word<Value> &word : words) {
        if (word.value == value) {
            return word.word;
        }
    }
    // Reached only by a value with no row; each enumerator of Parity and Flow has one.
    return words[0].word;
}

} // namespace

std::string PrintSerialOptions(const SerialSettings &serial)
{
    // A default-constructed SerialSettings is the reference, so a changed default in serial_port.h
    // is followed here too.
    const SerialSettings defaults;
    std::string options;
    // The first option added gets '?' and later ones '+': even parity with 2 stop bits gives
    // "?parity=even+stop=2".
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
    return options;
}

bool IsSerialSpeed(unsigned baud)
{
    for (unsigned speed : kSerialSpeeds) {
        if (speed == baud) {
            return true;
        }
    }
    return false;
}

// On failure, options before the bad one have already been written to settings: "?stop=2+baud=5"
// leaves stopBits at 2. ParseSerial drops its settings object in that case.
bool ParseSerialOptions(const std::string &text, SerialSettings &settings, std::string &error)
{
    return ParsePortOptions(text, settings, ParseSerialOption, error);
}

} // namespace quillor::cli
