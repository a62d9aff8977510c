// The exit statuses of the quillor command and the virtual printer's server.
#pragma once

namespace quillor::tools {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1; // the printer, the port or the server failed
inline constexpr int kExitUsage = 2;  // the command line or its input is wrong

} // namespace quillor::tools
