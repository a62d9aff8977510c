/*
 * Saves data under a path by asking what kind of thing is there and choosing a route: standard
 * output, a FIFO written directly, or a temporary file renamed over the target. The steps return
 * an error text, empty on success, and a later step runs only while no earlier one has failed,
 * apart from closing and removing. The first failure is the one reported.
 */
#include "output_file.h"

namespace quillor::tools {
namespace {

std::string Failed(const std::string &path, const std::string &why)
{
    return path + ": cannot be written: " + why;
}

std::string WriteToFifo(const std::string &path, const std::string &data,
                        const OutputOptions &options)
{
    OpenFile fifo;
    std::string error;
    switch (OpenFifoToWrite(path, options.limits, fifo, error)) {
    case WaitEnd::Done:
        break;
    case WaitEnd::Stopped:
        return Failed(path, "stopped by a signal before a reader opened the FIFO");
    case WaitEnd::Deadline:
        return Failed(path, "no reader opened the FIFO before the deadline");
    case WaitEnd::Failed:
        return Failed(path, error);
    }
    error = WriteAllTo(fifo, data, options.limits);
    // Closed even after a failed write; the write's error is preferred, since it came first.
    std::string closeError = fifo.Close();
    return !error.empty()        ? Failed(path, error)
           : !closeError.empty() ? Failed(path, closeError)
                                 : std::string();
}

// Into a new file beside path, renamed over it once whole.
std::string ReplaceFile(const std::string &path, const std::string &data,
                        const OutputOptions &options)
{
    OpenFile file;
    std::string temporary;
    std::string error = CreateFileBeside(path, file, temporary);
    if (!error.empty()) {
        return Failed(path, error);
    }
    error = WriteAllTo(file, data);
    // Synced while the file is still open and before the rename, so that the new name does not
    // reach the disk ahead of the data it stands for.
    if (error.empty() && options.durable) {
        error = SyncFile(file);
    }
    // Must come before the rename: on Windows the file is created without sharing, so an open
    // handle would make the move fail. A close error also stops the rename, as the data may not be
    // whole.
    std::string closeError = file.Close();
    if (error.empty()) {
        error = closeError;
    }
    if (error.empty()) {
        error = RenameOver(temporary, path);
    }
    if (!error.empty()) {
        // The result is dropped, so that the caller reads the error that caused the removal.
        RemoveFile(temporary);
        return Failed(path, error);
    }
    if (options.durable) {
        // The rename has already happened, so a failure here leaves the new content in place and
        // gets its own wording instead of "cannot be written".
        error = SyncFolderOf(path);
        if (!error.empty()) {
            return path + ": not saved to disk: " + error;
        }
    }
    return {};
}

} // namespace

std::string WriteOutputFile(const std::string &path, const std::string &data,
                            const OutputOptions &options)
{
    // Without standardOutput, "-" is handled below like the path of a file.
    if (path == "-" && options.standardOutput) {
        std::string error = WriteStandardOutput(data);
        return error.empty() ? error : "standard output: cannot be written: " + error;
    }
    std::string error;
    FileKind kind = KindOfPath(path, error);
    switch (kind) {
    case FileKind::Missing:
    case FileKind::Regular:
        return ReplaceFile(ReplacedPath(path), data, options);
    case FileKind::Fifo:
        if (options.fifo) {
            return WriteToFifo(path, data, options);
        }
        break;
    case FileKind::Unknown:
        return Failed(path, error);
    case FileKind::Directory:
    case FileKind::Other:
        break;
    }
    return path + ": not written: it is " + FileKindText(kind) +
           ", not a regular file; it is left as it is (give the path of a file)";
}

const char *FileKindText(FileKind kind)
{
    switch (kind) {
    case FileKind::Missing:
        return "missing";
    case FileKind::Regular:
        return "a regular file";
    case FileKind::Fifo:
        return "a FIFO";
    case FileKind::Directory:
        return "a folder";
    case FileKind::Other:
        return "a device or a socket";
    case FileKind::Unknown:
        break;
    }
    return "of a kind that cannot be told";
}

} // namespace quillor::tools
