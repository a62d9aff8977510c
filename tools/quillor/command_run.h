// The whole run of the quillor command: its command line parsed, the
// command's row of command_table.h dispatched, the output checked.
#pragma once

namespace quillor::cli {

// Returns the exit status. argv is UTF-8 on every platform.
int RunQuillor(int argc, const char *const *argv);

} // namespace quillor::cli
