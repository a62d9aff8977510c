// quillor ports on every platform: one model of a port where a printer may
// be, filled from sysfs on Linux (ports_command_posix.cpp) and from SetupAPI on
// Windows (ports_command_win32.cpp), and one writer of it as text or as one
// JSON object with one schema.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quillor::cli {

struct ListedPrinterPort {
    std::string path;        // as the system names it: /dev/usb/lp0, COM3, an interface path
    std::string kind;        // "usb-printer", "usb-serial" or "serial"
    std::string kindText;    // "USB printer", "built-in serial port", ...
    std::string port;        // what to give --port
    std::string description; // the system's name for the device; empty when it has none
    // What the system knows of the USB device ("0519", ...); empty when
    // nothing or not USB.
    std::string vendorId, productId, manufacturer, product, serial;
    // Whether the user may open it; nullopt when the system does not say
    // before the port is opened.
    std::optional<bool> mayOpen;
    // When the user may not: the group that may (empty when none but root's).
    std::string group;
};

struct PortList {
    std::vector<ListedPrinterPort> ports;
    // What the text says when there are none, and what to do.
    std::string nothingFound;
};

// The keys of each port in the JSON object, in order, on every platform.
inline constexpr const char *kListedPortKeys[] = {
    "path",         "kind",    "port",   "description", "vendor_id", "product_id",
    "manufacturer", "product", "serial", "may_open",    "group"};

// Writes list to out, as text or as one JSON object {"command": "ports",
// "ok": true, "ports": [{path, kind, port, description, vendor_id,
// product_id, manufacturer, product, serial, may_open, group}]} with null for
// what is not known. Returns the exit status: 0, or 1 after a line on err
// when out could not be written.
int WritePortList(const PortList &list, bool json, std::ostream &out, std::ostream &err);

} // namespace quillor::cli
