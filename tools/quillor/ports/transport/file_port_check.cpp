/*
 * Refuses a path as a port by the kind of file found there, and words the refusal.
 */
#include "file_port_check.h"

#include "file_system.h"

namespace quillor::cli {

namespace {

const char kRegularFile[] = "not a printer: a regular file (a printer's port is a device, a "
                            "FIFO or a socket: quillor ports lists them); nothing was written to "
                            "it";

} // namespace

std::string RegularFileOpenedError(const std::string &path) { return path + ": " + kRegularFile; }

std::string RegularFilePortError(const std::string &path)
{
    std::string error;
    // The text in error goes no further: a kind other than Regular gives no reason to refuse.
    if (tools::KindOfPath(path, error) != tools::FileKind::Regular) {
        return {};
    }
    return kRegularFile;
}

} // namespace quillor::cli
