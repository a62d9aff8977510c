// quillor ports on Windows: the COM ports with their friendly names and the
// USB printers with vendor id, product id and serial number.
#pragma once

#include <ostream>

#include "windows_ports.h"

namespace quillor::cli {

// Lists source's ports to out, as text or one JSON object; returns the exit
// status.
int WritePortList(DeviceSource &source, bool json, std::ostream &out, std::ostream &err);

// WritePortList of the running Windows.
int RunWindowsPorts(bool json, std::ostream &out, std::ostream &err);

} // namespace quillor::cli
