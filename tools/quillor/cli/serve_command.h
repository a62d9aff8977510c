// quillor serve [--listen 127.0.0.1:PORT] [--inventory FILE] [--open]: the
// page and its API on this machine's loopback address until a stop signal.
#pragma once

#include "command_line.h"

namespace CLI {
class App;
} // namespace CLI

namespace quillor::cli {

// serve's options, for its row of command_table.h.
void AddServeOptions(CLI::App &command, Invocation &invocation);

} // namespace quillor::cli
