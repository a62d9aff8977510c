// The defaults and limits of the options that quillor and quillor fleet
// share, once for both (shared_options.h defines the options themselves).
#pragma once

namespace quillor::cli {

// Each single wait of a port: a reply, taking written bytes, a connection.
inline constexpr int kDefaultTimeoutMs = 2000;
inline constexpr unsigned kTimeoutLimitMs = 600000;

// The bound of one command, from its start to its exit; far above what any
// real printer takes (a set of all four settings with its read-back takes
// well under 5 s even at 9600 baud).
inline constexpr int kDefaultDeadlineMs = 60000;
// The bound of one printer of a fleet, from opening its port.
inline constexpr int kDefaultFleetDeadlineMs = 15000;
inline constexpr unsigned kDeadlineLimitMs = 3600000;

// Printers of a fleet reached at a time.
inline constexpr int kDefaultJobs = 32;
inline constexpr unsigned kJobsLimit = 1024;

// test-print --font: the fonts of the chart.
inline constexpr const char kDefaultFont[] = "both";

} // namespace quillor::cli
