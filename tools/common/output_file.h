// How the tools write an output file (a picture, a page, the state file):
// never into the file itself, but into a new file of their own beside it,
// renamed into place once whole, so that a failure or a crash leaves the old
// file as it was; on failure only that new file is removed. A path that
// names a folder, a device or a socket is refused and left as it is; a FIFO
// is written to, within the wait's limits; "-" is standard output where the
// caller allows it.
#pragma once

#include <string>

#include "file_system.h"

namespace quillor::tools {

struct OutputOptions {
    bool standardOutput = false; // "-" writes to standard output
    bool fifo = true;            // a FIFO may be written to
    bool durable = false;        // synced to the disk, the folder too
    WaitLimits limits;           // for a FIFO's reader
};

// Writes data as path; returns an error text that begins with path, empty
// on success.
std::string WriteOutputFile(const std::string &path, const std::string &data,
                            const OutputOptions &options = {});

} // namespace quillor::tools
