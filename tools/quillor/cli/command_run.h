// The whole run of the quillor command: its command line parsed, the
// command's row of command_table.h dispatched, the output checked.
#pragma once

#include <cstdio>
#include <ostream>

#include "command_table.h"

namespace quillor::cli {

// Returns the exit status. argv is UTF-8 on every platform.
int RunQuillor(int argc, const char *const *argv);

// A command on a printer (call.invocation.command: get, set or test-print)
// run as the command line runs it, for the service: the report on out, its
// error lines on err, no progress bar and no backstop that ends the process
// (the ports' own deadline bounds it), and every port call traced into trace
// (null: none). Returns the exit status.
int RunPrinterCommandInto(const CommandCall &call, std::ostream &out, std::ostream &err,
                          std::FILE *trace);

} // namespace quillor::cli
