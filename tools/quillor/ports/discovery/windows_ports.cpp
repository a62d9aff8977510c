// The listing of Windows' printer ports from what a DeviceSource reports; no
// Windows call here, so that tests drive it with devices of their own.
#include "windows_ports.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace quillor::cli {
namespace {

std::string Upper(std::string text)
{
    for (char &c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// The four hex digits after key ("VID_") in text, else nullopt.
std::optional<unsigned> HexAfter(const std::string &text, const std::string &key)
{
    std::size_t at = text.find(key);
    if (at == std::string::npos || at + key.size() + 4 > text.size()) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (std::size_t i = at + key.size(); i < at + key.size() + 4; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(text[i]))
                                                       ? text[i] - '0'
                                                       : text[i] - 'A' + 10);
    }
    return value;
}

// "COM12" to 12, for the order; 0 for anything else.
unsigned ComNumber(const std::string &name)
{
    return Upper(name).rfind("COM", 0) == 0 ? static_cast<unsigned>(std::atoi(name.c_str() + 3))
                                            : 0;
}

} // namespace

std::optional<UsbIdentity> ParseUsbInstanceId(const std::string &instanceId)
{
    std::string id = Upper(instanceId);
    if (id.rfind("USB\\", 0) != 0) {
        return std::nullopt;
    }
    std::size_t last = id.rfind('\\');
    std::optional<unsigned> vendor = HexAfter(id.substr(0, last), "VID_");
    std::optional<unsigned> product = HexAfter(id.substr(0, last), "PID_");
    if (!vendor || !product || last <= 4) {
        return std::nullopt;
    }
    UsbIdentity identity;
    identity.vendorId = *vendor;
    identity.productId = *product;
    // Windows makes up an instance for a device without a serial number,
    // with '&' in it; a real serial number is kept as the device gives it.
    std::string serial = instanceId.substr(last + 1);
    if (serial.find('&') == std::string::npos) {
        identity.serial = serial;
    }
    return identity;
}

bool ListWindowsPorts(DeviceSource &source, std::vector<ListedPort> &ports, std::string &error)
{
    ports.clear();
    std::vector<DeviceInterface> comPorts;
    if (!source.ComPorts(comPorts, error)) {
        return false;
    }
    std::vector<ListedPort> serial;
    for (const DeviceInterface &com : comPorts) {
        if (com.portName.empty()) {
            continue;
        }
        serial.push_back({Upper(com.portName), "serial",
                          com.friendlyName.empty() ? "COM port" : com.friendlyName, std::nullopt});
    }
    for (const std::string &name : source.ComDeviceNames()) {
        std::string port = Upper(name);
        bool listed = std::any_of(serial.begin(), serial.end(),
                                  [&](const ListedPort &known) { return known.port == port; });
        if (!listed && ComNumber(port) > 0) {
            serial.push_back({port, "serial", "COM port", std::nullopt});
        }
    }
    std::stable_sort(serial.begin(), serial.end(), [](const ListedPort &a, const ListedPort &b) {
        return ComNumber(a.port) < ComNumber(b.port);
    });
    ports = serial;

    std::vector<DeviceInterface> printers;
    if (!source.UsbPrinters(printers, error)) {
        ports.clear();
        return false;
    }
    for (const DeviceInterface &printer : printers) {
        ports.push_back({printer.path, "usb",
                         printer.friendlyName.empty() ? "USB printer" : printer.friendlyName,
                         ParseUsbInstanceId(printer.instanceId)});
    }
    return true;
}

} // namespace quillor::cli
