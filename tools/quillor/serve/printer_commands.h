// How the service runs a request on a printer: as the quillor command runs
// its command line, with the command's own parser, checks and run; and a
// fleet run, as quillor fleet runs it. The serve
// command hands them in (cli/serve_command.cpp), so that the service stands
// below the command line and each request still gets the very same answer.
#pragma once

#include <cstdio>
#include <optional>
#include <ostream>
#include <vector>

#include "fleet_run.h"
#include "invocation.h"

namespace quillor::cli {

class PrinterCommands {
public:
    virtual ~PrinterCommands() = default;
    // Parses argv into invocation: nothing when the command may run, or the
    // exit status with the refusal on err (cli/command_line.h).
    virtual std::optional<int> Parse(int argc, const char *const *argv, Invocation &invocation,
                                     std::ostream &out, std::ostream &err) const = 0;
    // Runs a parsed get, set or test-print: the report on out, its error lines
    // on err, every port call traced into trace (null: none); returns the exit
    // status (cli/command_run.h).
    virtual int Run(const CommandCall &call, std::ostream &out, std::ostream &err,
                    std::FILE *trace) const = 0;
    // Runs a fleet, as RunFleet does (fleet/fleet_run.h).
    virtual std::vector<PrinterOutcome> RunFleet(const std::vector<InventoryPrinter> &printers,
                                                 const FleetOptions &options,
                                                 const PrinterDone &done,
                                                 const PrinterText &text) const = 0;
};

} // namespace quillor::cli
