// A kind of port that --port can name: how its text is recognised and parsed,
// how it is opened, and how --help describes it. Each kind lives in a file of
// its own (sim_port.cpp, tcp_address.cpp, ...) and has one row in the table of
// port_locator.cpp.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "port.h"

namespace quillor::cli {

// What a scheme parsed out of its text; each scheme derives its own.
struct PortSettings {
    virtual ~PortSettings() = default;
};

struct PortScheme {
    // The text's start: "tcp://", "serial:", "/" or "sim". A prefix that ends
    // in a letter matches only as a whole word: "sim" or "sim?...".
    const char *prefix;
    // Parses the whole --port text; null with a reason in error (the text
    // itself is put before the reason by the caller).
    std::unique_ptr<PortSettings> (*parse)(const std::string &text, std::string &error);
    // The settings as a --port text that parses back to the same settings:
    // the scheme's canonical form, with the options that differ from the
    // defaults in a fixed order.
    std::string (*print)(const PortSettings &settings);
    // Opens the port that parse described; null with a one-line reason in
    // error. Nothing is sent to the printer. timeoutMs is the port's own
    // timeout, also the connect timeout.
    std::unique_ptr<Port> (*open)(const PortSettings &settings, int timeoutMs, std::string &error);
    const char *usage; // "tcp://HOST[:PORT]"
    const char *help;  // "port 9100 by default"; may be empty
    // Whether text is of this kind although it does not start with prefix
    // ("COM3" for "serial:" on Windows); null for none.
    bool (*alsoMatches)(const std::string &text) = nullptr;
};

// One option of a port's text: NAME=VALUE or NAME.
struct PortOption {
    std::string name;
    std::string value;
    bool hasValue = false;
};

// Splits "HEAD?a=1+b&c" into HEAD and the options {a,1}, {b}, {c} (joined by
// '+' or '&', as CUPS writes them). false with a reason on an empty option
// or one named twice.
bool SplitPortOptions(const std::string &text, std::string &head, std::vector<PortOption> &options,
                      std::string &error);

// Parses the options of text (after its '?') into settings, one by one with
// parseOption; false with the reason of the first that fails.
template <typename Settings>
bool ParsePortOptions(const std::string &text, Settings &settings,
                      bool (*parseOption)(const PortOption &, Settings &, std::string &),
                      std::string &error)
{
    std::string head;
    std::vector<PortOption> options;
    if (!SplitPortOptions(text, head, options, error)) {
        return false;
    }
    for (const PortOption &option : options) {
        if (!parseOption(option, settings, error)) {
            return false;
        }
    }
    return true;
}

} // namespace quillor::cli
