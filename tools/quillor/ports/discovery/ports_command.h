// quillor ports on Linux: the ports that sysfs shows (port_finder.h), as
// the one list of port_list.h.
#pragma once

#include <ostream>
#include <vector>

#include "port_finder.h"
#include "port_list.h"

namespace quillor::cli {

// The list of what FindPorts found.
PortList PortsFromSysfs(const std::vector<FoundPort> &found);

// Writes what FindPorts found under root; returns the exit status: 0, or 1
// when out could not be written.
int RunPortsCommand(const SystemRoot &root, bool json, std::ostream &out, std::ostream &err);

} // namespace quillor::cli
