/*
 * Turns the ports found under a sysfs root into the platform-neutral list and has the shared
 * writer print it as text or JSON. Data runs one way, from FindPorts through PortsFromSysfs to
 * WritePortList, whose result becomes the exit status.
 */
#include "ports_command.h"

#include "port_list.h"

namespace quillor::cli {

PortList PortsFromSysfs(const std::vector<FoundPort> &found)
{
    PortList list;
    // Set on every list, also one that has ports, because the loop below may add none.
    list.nothingFound = "no printer port found: no USB printer (/dev/usb/lp*), USB serial adapter "
                        "(/dev/ttyUSB*, /dev/ttyACM*) or built-in serial port; is the printer "
                        "plugged in and switched on? A network printer is --port tcp://ADDRESS";
    for (const FoundPort &port : found) {
        ListedPrinterPort listed;
        listed.path = port.path;
        listed.kind = FoundKindKey(port.kind);
        listed.kindText = FoundKindText(port.kind);
        listed.port = port.port;
        listed.vendorId = port.vendorId;
        listed.productId = port.productId;
        listed.manufacturer = port.manufacturer;
        listed.product = port.product;
        listed.serial = port.serial;
        listed.mayOpen = port.mayOpen;
        listed.group = port.group;
        list.ports.push_back(listed);
    }
    return list;
}

int RunPortsCommand(const SystemRoot &root, bool json, std::ostream &out, std::ostream &err)
{
    return WritePortList(PortsFromSysfs(FindPorts(root)), json, out, err);
}

} // namespace quillor::cli
