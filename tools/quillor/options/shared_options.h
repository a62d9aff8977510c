// The options that quillor and quillor fleet share, one builder each, so
// that both take the same forms within the same limits (option_defaults.h)
// and describe them alike.
#pragma once

#include <string>

namespace CLI {
class App;
} // namespace CLI

namespace quillor::cli {

// Whether the command line asks for --json, also when it cannot be parsed:
// then the usage error, too, is one JSON object.
bool AsksForJson(int argc, const char *const *argv);

// --port PORT.
void AddPortOption(CLI::App &app, std::string &port);
// --timeout MS: each single wait of a port.
void AddTimeoutOption(CLI::App &app, int &timeoutMs);
// --deadline MS; what says what it bounds.
void AddDeadlineOption(CLI::App &app, int &deadlineMs, const std::string &what);
// --trace.
void AddTraceFlag(CLI::App &app, bool &trace);
// --json; what says what is written.
void AddJsonFlag(CLI::App &app, bool &json, const std::string &what);
// --font a|b|both, stored in lower case.
void AddFontOption(CLI::App &app, std::string &font);
// --jobs N: printers of a fleet reached at a time.
void AddJobsOption(CLI::App &app, int &jobs);

// The exit statuses of a stop signal, for the help's footer.
extern const char kStopExitStatusHelp[];

} // namespace quillor::cli
