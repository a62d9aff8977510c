/*
 * Writes the ports that FindPorts returns, as text for a person or as one JSON object, and turns
 * the outcome into an exit status. RunPortsCommand hands the same vector to one of two writers.
 * Strings found on the system go through EscapeText in both, so a device name cannot put control
 * characters on the terminal. An empty list is a success: the text tells what was looked for, the
 * JSON holds an empty array.
 */
#include "ports_command.h"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "escape.h"
#include "exit_codes.h"

namespace quillor::cli {
namespace {

using tools::EscapeText;

// A JSON string, or null when text is empty. sysfs strings and device names
// need not be UTF-8: what is not, and control characters, are written \xHH.
nlohmann::ordered_json OrNull(const std::string &text)
{
    return text.empty() ? nlohmann::ordered_json(nullptr)
                        : nlohmann::ordered_json(EscapeText(text));
}

// What the user does to open a port that they may not open.
std::string HowToOpen(const FoundPort &port)
{
    // Without a group there is none to join, so the advice is a udev rule instead. In the other
    // case -a matters: usermod -G without it replaces the user's other supplementary groups.
    if (port.group.empty()) {
        return "only root may open it: a udev rule can give it a group (see the README)";
    }
    std::string group = EscapeText(port.group);
    return "join the group " + group + ": sudo usermod -aG " + group + " $USER, then log in again";
}

void WriteText(const std::vector<FoundPort> &ports, std::ostream &out)
{
    if (ports.empty()) {
        out << "no printer port found: no USB printer (/dev/usb/lp*), USB serial adapter "
               "(/dev/ttyUSB*, /dev/ttyACM*) or built-in serial port; is the printer plugged in "
               "and switched on? A network printer is --port tcp://ADDRESS\n";
        return;
    }
    for (const FoundPort &port : ports) {
        out << EscapeText(port.path) << ": " << FoundKindText(port.kind);
        // The product id is shown just with a vendor id, as in " 1a2b:3c4d"; the JSON gives each
        // of the two on its own.
        if (!port.vendorId.empty()) {
            out << " " << EscapeText(port.vendorId) << ":" << EscapeText(port.productId);
        }
        for (const std::string *text : {&port.manufacturer, &port.product}) {
            if (!text->empty()) {
                out << " " << EscapeText(*text);
            }
        }
        if (!port.serial.empty()) {
            out << ", serial number " << EscapeText(port.serial);
        }
        out << "\n    --port " << EscapeText(port.port);
        if (port.kind != FoundKind::UsbPrinter) {
            out << "?baud=9600 (the printer's speed)";
        }
        // Both branches become std::string, and HowToOpen runs only for a port that may not be
        // opened.
        out << "\n    "
            << (port.mayOpen ? "you may open it" : "you may not open it: " + HowToOpen(port))
            << "\n";
    }
}

nlohmann::ordered_json Json(const std::vector<FoundPort> &ports)
{
    nlohmann::ordered_json body;
    body["command"] = "ports";
    body["ok"] = true;
    // Made an array at once: a default value would be written as null when no port is found.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const FoundPort &port : ports) {
        list.push_back({{"path", EscapeText(port.path)},
                        {"kind", FoundKindKey(port.kind)},
                        {"port", EscapeText(port.port)},
                        {"vendor_id", OrNull(port.vendorId)},
                        {"product_id", OrNull(port.productId)},
                        {"manufacturer", OrNull(port.manufacturer)},
                        {"product", OrNull(port.product)},
                        {"serial", OrNull(port.serial)},
                        {"may_open", port.mayOpen},
                        {"group", OrNull(port.group)}});
    }
    body["ports"] = list;
    return body;
}

} // namespace

int RunPortsCommand(const SystemRoot &root, bool json, std::ostream &out, std::ostream &err)
{
    std::vector<FoundPort> ports = FindPorts(root);
    if (json) {
        // Every text is escaped: replace only keeps an answer that could not be made.
        out << Json(ports).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
            << "\n";
    } else {
        WriteText(ports, out);
    }
    // Buffered output may fail only when it is flushed, so the stream is tested after this, not
    // before.
    out.flush();
    if (!out) {
        err << "quillor: ports: the list could not be written to standard output\n";
        return tools::kExitFailed;
    }
    return tools::kExitOk;
}

} // namespace quillor::cli
