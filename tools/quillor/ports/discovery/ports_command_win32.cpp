/*
 * Converts the ports that Windows reports into the shared list and prints it. The WritePortList
 * defined here takes a DeviceSource, queries it and ends in the overload that takes a finished
 * PortList; RunWindowsPorts supplies the source of the running system. A failed query puts one
 * line on err and lists nothing.
 */
#include "ports_command_win32.h"

#include <cstdio>
#include <string>

#include "exit_codes.h"

namespace quillor::cli {
namespace {

std::string Hex4(unsigned value)
{
    // Four digits and the terminator fit the 8 bytes because the mask cuts larger values: 0x519
    // gives "0519", 0x12345 gives "2345".
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value & 0xFFFFu);
    return text;
}

} // namespace

PortList PortsFromSetupApi(const std::vector<ListedPort> &found)
{
    PortList list;
    list.nothingFound = "no printer port found: no COM port and no USB printer; is the printer "
                        "plugged in and switched on? A network printer is --port tcp://ADDRESS";
    for (const ListedPort &port : found) {
        ListedPrinterPort listed;
        listed.path = port.port;
        const bool usbPrinter = port.kind == "usb";
        listed.kind = usbPrinter ? "usb-printer" : "serial";
        listed.kindText = usbPrinter ? "USB printer" : "serial port";
        listed.port = port.port;
        // What ListWindowsPorts says of a device without a friendly name
        // is its kind, which the kind already says.
        if (port.description != "COM port" && port.description != "USB printer") {
            listed.description = port.description;
        }
        // Not set for a serial port, nor for a USB printer whose instance id did not parse; the
        // ids and serial number then stay unset.
        if (port.usb) {
            listed.vendorId = Hex4(port.usb->vendorId);
            listed.productId = Hex4(port.usb->productId);
            listed.serial = port.usb->serial;
        }
        // Windows says whether a port may be opened only by opening it.
        list.ports.push_back(listed);
    }
    return list;
}

int WritePortList(DeviceSource &source, bool json, std::ostream &out, std::ostream &err)
{
    std::vector<ListedPort> ports;
    std::string error;
    if (!ListWindowsPorts(source, ports, error)) {
        err << "quillor: ports: " << error << "\n";
        return tools::kExitFailed;
    }
    return WritePortList(PortsFromSetupApi(ports), json, out, err);
}

int RunWindowsPorts(bool json, std::ostream &out, std::ostream &err)
{
    return WritePortList(SystemDeviceSource(), json, out, err);
}

} // namespace quillor::cli
