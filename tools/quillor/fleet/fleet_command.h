// quillor fleet get|apply|test-print: one command over every printer of an
// inventory, with options of its own (see quillor fleet --help).
#pragma once

#include <ostream>

namespace quillor::cli {

// argv[0] is "fleet". Returns the exit status: 0 when every printer
// succeeded, 1 when some failed, 2 for a usage error (nothing is sent then).
int RunFleetCommand(int argc, const char *const *argv, std::ostream &out, std::ostream &err);

} // namespace quillor::cli
