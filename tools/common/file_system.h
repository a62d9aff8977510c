// The system calls that the tools' files need, one file for each platform
// (file_system_posix.cpp, file_system_win32.cpp). The policies built on them
// are written once: output_file.h (how an output file is replaced) and
// text_input.h (how a text input is read). Paths are UTF-8.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace quillor::tools {

using Clock = std::chrono::steady_clock;

// What a path names, its links followed.
enum class FileKind {
    Missing,   // nothing of that name
    Regular,   // a regular file
    Fifo,      // a named pipe
    Directory, // a folder
    Other,     // a device, a socket or anything else
    Unknown,   // it could not be told (the error says why)
};

// What path names; error says why when Unknown.
FileKind KindOfPath(const std::string &path, std::string &error);

// "a regular file", "a FIFO", "a folder", "a device or socket".
const char *FileKindText(FileKind kind);

// An open file of the platform, closed when the object goes.
class OpenFile {
public:
    OpenFile() = default;
    ~OpenFile() { Close(); }
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
    OpenFile(OpenFile &&other) noexcept : m_handle(other.m_handle) { other.m_handle = kNone; }
    OpenFile &operator=(OpenFile &&other) noexcept
    {
        if (this != &other) {
            Close();
            m_handle = other.m_handle;
            other.m_handle = kNone;
        }
        return *this;
    }

    bool IsOpen() const { return m_handle != kNone; }
    // Closes the file; returns an error text, empty on success.
    std::string Close();

    // The platform's descriptor or HANDLE, kNone when closed.
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t Handle() const { return m_handle; }
    // Takes handle over, closing the file held before.
    void Adopt(std::intptr_t handle)
    {
        Close();
        m_handle = handle;
    }

private:
    std::intptr_t m_handle = kNone;
};

// When a wait gives up: at the deadline, or at once when stopped() says so
// (a stop signal). A null stopped is never stopped.
struct WaitLimits {
    Clock::time_point deadline = Clock::time_point::max();
    std::function<bool()> stopped;
};

// How a wait ended.
enum class WaitEnd { Done, Failed, Stopped, Deadline };

// --- Writing ---------------------------------------------------------------

// The file that replacing path replaces: the file that a symbolic link
// names (so that the link stays), else path itself.
std::string ReplacedPath(const std::string &path);

// Creates a new file of its own beside target (in the same folder, so that a
// rename stays on one file system), with the permissions that target has or,
// when it is missing, those of a new file. path receives its name.
std::string CreateFileBeside(const std::string &target, OpenFile &file, std::string &path);

// Writes all of data, waiting within limits while a FIFO is full; returns an
// error text, empty on success.
std::string WriteAllTo(OpenFile &file, const std::string &data, const WaitLimits &limits = {});

// Writes data through to the disk.
std::string SyncFile(OpenFile &file);

// Puts from in place of to, as one step that a reader never sees half of;
// a sharing violation (a reader holds to open on Windows) is retried for a
// bounded time.
std::string RenameOver(const std::string &from, const std::string &to);

// Removes a file that this program created; returns an error text.
std::string RemoveFile(const std::string &path);

// Makes the rename into path's folder reach the disk.
std::string SyncFolderOf(const std::string &path);

// Opens an existing FIFO to write, waiting within limits for its reader.
WaitEnd OpenFifoToWrite(const std::string &path, const WaitLimits &limits, OpenFile &file,
                        std::string &error);

// Writes all of data to standard output.
std::string WriteStandardOutput(const std::string &data);

// --- Reading ---------------------------------------------------------------

// Opens path to read: a FIFO without waiting for its writer, any other file
// as it is; with delete sharing on Windows, so that a file replaced
// meanwhile does not fail the reader. A sharing violation is retried for a
// bounded time.
std::string OpenToRead(const std::string &path, OpenFile &file);

// Standard input, not to be closed by this program.
std::intptr_t StandardInputHandle();

// Reads up to capacity bytes from handle into buffer, waiting within limits;
// count receives how many (0 at the end of the input).
WaitEnd ReadSome(std::intptr_t handle, char *buffer, std::size_t capacity, const WaitLimits &limits,
                 std::size_t &count, std::string &error);

} // namespace quillor::tools
