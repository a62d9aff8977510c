// quillor ports on Windows: the COM ports with their friendly names and the
// USB printers with vendor id, product id and serial number, from SetupAPI
// (windows_ports.h), as the one list of port_list.h.
#pragma once

#include <ostream>
#include <vector>

#include "port_list.h"
#include "windows_ports.h"

namespace quillor::cli {

// The list of what ListWindowsPorts found.
PortList PortsFromSetupApi(const std::vector<ListedPort> &found);

// Lists source's ports to out, as text or one JSON object; returns the exit
// status.
int WritePortList(DeviceSource &source, bool json, std::ostream &out, std::ostream &err);

// WritePortList of the running Windows.
int RunWindowsPorts(bool json, std::ostream &out, std::ostream &err);

} // namespace quillor::cli
