// A regular file is never a printer's port: a path that names one is
// refused before anything is opened or written, whichever kind of port
// (a device path, serial:, parallel:) names it, on the command line, in an
// inventory or from the Ansible module. A device, a FIFO or a socket may be
// a port.
#pragma once

#include <string>

namespace quillor::cli {

// The reason to refuse path as a port (for the caller to put after the
// port's text), empty when it may be one or does not exist (opening it then
// says so).
std::string RegularFilePortError(const std::string &path);

// The same reason with path before it, for a file found regular once open.
std::string RegularFileOpenedError(const std::string &path);

} // namespace quillor::cli
