// The handlers of the rows of command_table.h, one per command.
#pragma once

#include "command_table.h"

namespace quillor::cli {

int RunGetCommand(const CommandCall &call);
int RunSetCommand(const CommandCall &call);
int RunTestPrintCommand(const CommandCall &call);
int RunPortsCommandOfThisMachine(const CommandCall &call);
int RunFleetCommandLine(const CommandCall &call);
int RunHelpCommand(const CommandCall &call);
int RunServeCommand(const CommandCall &call);

} // namespace quillor::cli
