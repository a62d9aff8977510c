/*
 * Prints the ports that a DeviceSource yields, as one line of JSON or a line of text for each
 * port. RunWindowsPorts passes the system's source to WritePortList, which treats another source
 * the same way. A failed listing puts its reason on err, writes nothing to out and gives the
 * failure status; a failed write gives that status too.
 */
#include "ports_command_win32.h"

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "escape.h"
#include "exit_codes.h"

namespace quillor::cli {
namespace {

// Four lower-case digits, padded with zeros: 0x1f gives "001f". The mask keeps the low 16 bits, so
// 0x12345 gives "2345" and the text fits the buffer with its final null.
std::string Hex4(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value & 0xFFFFu);
    return text;
}

} // namespace

// What Windows tells of a device is shown as every text of quillor is: text
// that is not UTF-8, and control characters, as \xHH.
int WritePortList(DeviceSource &source, bool json, std::ostream &out, std::ostream &err)
{
    std::vector<ListedPort> ports;
    std::string error;
    if (!ListWindowsPorts(source, ports, error)) {
        err << "quillor: ports: " << error << "\n";
        return tools::kExitFailed;
    }
    if (json) {
        nlohmann::json list = nlohmann::json::array();
        for (const ListedPort &port : ports) {
            nlohmann::json entry = {{"port", tools::EscapeText(port.port)},
                                    {"kind", port.kind},
                                    {"description", tools::EscapeText(port.description)}};
            // These keys are absent, not null, for a port without USB data. An empty serial is
            // still written here, while the text form leaves it out.
            if (port.usb) {
                entry["vendor_id"] = Hex4(port.usb->vendorId);
                entry["product_id"] = Hex4(port.usb->productId);
                entry["serial"] = tools::EscapeText(port.usb->serial);
            }
            list.push_back(entry);
        }
        // dump() by default throws on a string that is not UTF-8, hence the escaping of device
        // text above.
        out << nlohmann::json{{"command", "ports"}, {"ports", list}}.dump() << "\n";
    } else if (ports.empty()) {
        out << "no COM port and no USB printer found\n";
    } else {
        for (const ListedPort &port : ports) {
            out << tools::EscapeText(port.port) << "  " << port.kind << "  "
                << tools::EscapeText(port.description);
            if (port.usb) {
                out << "  (vendor " << Hex4(port.usb->vendorId) << ", product "
                    << Hex4(port.usb->productId)
                    << (port.usb->serial.empty()
                            ? std::string()
                            : ", serial " + tools::EscapeText(port.usb->serial))
                    << ")";
            }
            out << "\n";
        }
    }
    out.flush();
    if (!out) {
        err << "quillor: ports: the list could not be written to stdout\n";
        return tools::kExitFailed;
    }
    return tools::kExitOk;
}

int RunWindowsPorts(bool json, std::ostream &out, std::ostream &err)
{
    return WritePortList(SystemDeviceSource(), json, out, err);
}

} // namespace quillor::cli
