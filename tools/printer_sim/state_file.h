// Keeps the virtual printer's settings in a JSON file across restarts:
//   {"settings": {"3": 0, "5": 0, ..., "111": 0, "112": 1}}
#pragma once

#include <string>

#include "settings_table.h"

namespace quillor::sim {

// Reads the settings of path over table. A missing file leaves the table as
// it is and succeeds; a file that is not such JSON, or names a setting that is
// not in the table, or a value outside 0 to 65535, fails. Returns an error
// text, empty on success.
std::string LoadState(const std::string &path, SettingsTable &table);

// Writes the table to path through a temporary file of its own in the same
// folder (synced, then renamed over path), so that neither a crash nor
// another process saving at the same time ever leaves half a file; saves of
// the same path take turns through an exclusive lock on PATH.lock (waited for
// at most 5 s), so the last save wins. Returns an error text, empty on
// success.
std::string SaveState(const std::string &path, const SettingsTable &table);

} // namespace quillor::sim
