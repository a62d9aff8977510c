// Keeps the virtual printer's settings in a JSON file across restarts:
//   {"settings": {"3": 0, "5": 0, ..., "111": 0, "112": 1}}
// Several processes may share one file: each change is loaded, applied and
// saved under the file's lock (state_save.h), and a reader reads the file
// again for each value, so that every process sees what is stored.
#pragma once

#include <cstddef>
#include <string>

#include "settings_table.h"

namespace quillor::sim {

// A state file larger than this is not one that the printer wrote.
inline constexpr std::size_t kStateFileLimit = 1u << 20;

// Reads the settings of path over table. A missing file leaves the table as
// it is and succeeds; a file that is not such JSON, or names a setting that is
// not in the table, or a value outside 0 to 65535, fails, as does a path
// that is not a regular file (a device, a FIFO, a folder) or a file larger
// than kStateFileLimit. A UTF-8 byte order mark and UTF-16 are read. Returns
// an error text, empty on success.
std::string LoadState(const std::string &path, SettingsTable &table);

// Writes the table to path through a temporary file of its own in the same
// folder (synced, then renamed over path), so that neither a crash nor
// another process saving at the same time ever leaves half a file, under the
// lock. A path that exists and is not a regular file is left as it is.
// Returns an error text, empty on success.
std::string SaveState(const std::string &path, const SettingsTable &table);

// Under the lock: loads path over table, sets the values of changes in it
// and saves it when that changed the file. table receives what is stored
// then: the file's settings with changes, or when the save failed the
// file's settings as they are (unchanged when the file could not be read).
// Returns an error text, empty on success.
std::string UpdateState(const std::string &path, const SettingsTable &changes,
                        SettingsTable &table);

} // namespace quillor::sim
