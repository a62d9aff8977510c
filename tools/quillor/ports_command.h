// quillor ports: lists the ports where a printer may be, as text or as one
// JSON object, each with the --port to give and whether the user may open it.
#pragma once

#include <ostream>

#include "port_finder.h"

namespace quillor::cli {

// Writes what FindPorts found under root; returns the exit status: 0, or 1
// when out could not be written.
int RunPortsCommand(const SystemRoot &root, bool json, std::ostream &out, std::ostream &err);

} // namespace quillor::cli
