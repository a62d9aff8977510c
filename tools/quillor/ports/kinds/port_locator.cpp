/*
 * Turns the text of --port into a port by way of a fixed table of schemes. ParsePortLocator gives
 * the text to the first scheme that matches and keeps that scheme beside the settings it parsed.
 * PortText and OpenPort later hand the settings back to the same scheme, which knows their real
 * type. The help and the unknown-port message are both built from the table, so a new row shows up
 * in each.
 */
#include "port_locator.h"

#include <cctype>
#include <cstring>

namespace quillor::cli {

// The kinds of port, each defined in its own file.
extern const PortScheme kSimScheme;
extern const PortScheme kTcpScheme;
extern const PortScheme kDeviceScheme;
extern const PortScheme kSerialScheme;
extern const PortScheme kSocketScheme;
extern const PortScheme kParallelScheme;

namespace {

// Tried in this order; the first whose prefix matches parses the text.
const PortScheme *const kSchemes[] = {&kSimScheme,    &kTcpScheme,      &kSocketScheme,
                                      &kSerialScheme, &kParallelScheme, &kDeviceScheme};

// The whole-word rule keeps "simple" from matching "sim", while "sim" and "sim?x" do match. The
// prefix must not be empty, since its last character is looked at. alsoMatches is asked only when
// the prefix itself does not fit.
bool Matches(const PortScheme &scheme, const std::string &text)
{
    std::size_t length = std::strlen(scheme.prefix);
    if (text.compare(0, length, scheme.prefix) != 0) {
        return scheme.alsoMatches != nullptr && scheme.alsoMatches(text);
    }
    bool word = std::isalnum(static_cast<unsigned char>(scheme.prefix[length - 1])) != 0;
    return !word || text.size() == length || text[length] == '?';
}

// "a, b, c, or d" of the schemes' usages, each with its help when withHelp.
std::string KindsList(bool withHelp)
{
    std::string text;
    const std::size_t count = sizeof kSchemes / sizeof kSchemes[0];
    for (std::size_t i = 0; i < count; ++i) {
        text += i == 0 ? "" : i + 1 == count ? ", or " : ", ";
        text += kSchemes[i]->usage;
        if (withHelp && kSchemes[i]->help[0] != '\0') {
            text += std::string(" (") + kSchemes[i]->help + ")";
        }
    }
    return text;
}

} // namespace

std::optional<PortLocator> ParsePortLocator(const std::string &text, std::string &error)
{
    for (const PortScheme *scheme : kSchemes) {
        if (!Matches(*scheme, text)) {
            continue;
        }
        std::unique_ptr<PortSettings> settings = scheme->parse(text, error);
        // A matched scheme that refuses the text ends the search; later schemes are not tried.
        if (settings == nullptr) {
            error = text + ": " + error;
            return std::nullopt;
        }
        return PortLocator{scheme, text, std::move(settings)};
    }
    error = "unknown port \"" + text + "\": use " + KindsList(false);
    return std::nullopt;
}

std::string PortText(const PortLocator &locator)
{
    return locator.scheme->print(*locator.settings);
}

std::unique_ptr<Port> OpenPort(const PortLocator &locator, int timeoutMs, std::string &error)
{
    // A default-constructed PortLocator has both pointers null.
    if (locator.scheme == nullptr || locator.settings == nullptr) {
        error = "no port was given";
        return nullptr;
    }
    return locator.scheme->open(*locator.settings, timeoutMs, error);
}

std::string PortKindsHelp() { return KindsList(true); }

} // namespace quillor::cli
