// The printers of a fleet, from an inventory file that an administrator
// writes by hand, one printer a line:
//
//   # NAME     PORT                   SETTINGS (optional, override the desired ones)
//   till-1     tcp://10.0.0.5
//   till-2     tcp://10.0.0.6:9100    111=2 8=1   # the wide-paper till
//
// Fields are separated by spaces or tabs; '#' starts a comment that runs to
// the end of the line; blank lines are skipped. Names are unique and hold no
// '#'; so are ports, compared in their canonical form (tcp://HOST:9100 for
// tcp://HOST). A file whose first character other than a space is '{' is read as
// JSON instead:
//   {"printers": [{"name": "till-1", "port": "tcp://10.0.0.5", "settings": {"111": 2}}]}
// Every port and every value is checked before any printer is reached.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "port_locator.h"
#include "settings_input.h"
#include "text_input.h"

namespace quillor::cli {

// One line (or JSON entry) of the inventory: a printer that the fleet reaches.
struct InventoryPrinter {
    std::string name;
    PortLocator port;
    SettingsInput overrides; // dwValidMask 0 when the line gives none
};

// Parses the text of an inventory; name is the file's name for error texts,
// which also give the line ("inventory.txt:4: ...").
std::optional<std::vector<InventoryPrinter>>
ParseInventory(const std::string &text, const std::string &name, std::string &error);

// Reads the file and parses it as above: at most 16 MiB, a UTF-8 byte order
// mark dropped and UTF-16 read (text_input.h), lines ending in LF or CR LF;
// a FIFO or a pipe is waited for within limits, and end tells how the
// reading ended (Stopped and Deadline are no fault of the file).
std::optional<std::vector<InventoryPrinter>> LoadInventory(const std::string &path,
                                                           const tools::WaitLimits &limits,
                                                           tools::InputEnd &end,
                                                           std::string &error);
// The same without limits.
std::optional<std::vector<InventoryPrinter>> LoadInventory(const std::string &path,
                                                           std::string &error);

} // namespace quillor::cli
