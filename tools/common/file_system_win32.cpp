// The tools' file system calls on Windows, through the wide API (paths are
// UTF-8 inside the tools).
#include "file_system.h"

#include <algorithm>
#include <atomic>

#include <windows.h>

#include "wide_text_win32.h"

namespace quillor::tools {
namespace {

// How long a sharing violation is tried again: another process reading or
// replacing the same file holds it for a moment only.
constexpr DWORD kSharingRetryMs = 2000;

HANDLE Win(const OpenFile &file) { return reinterpret_cast<HANDLE>(file.Handle()); }

std::string ErrorText(DWORD error)
{
    wchar_t *text = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string narrow;
    if (length > 0 && text != nullptr) {
        narrow = Utf8FromWide(std::wstring(text, length));
        while (!narrow.empty() && (narrow.back() == '\n' || narrow.back() == '\r' ||
                                   narrow.back() == ' ' || narrow.back() == '.')) {
            narrow.pop_back();
        }
    }
    LocalFree(text);
    return (narrow.empty() ? "Windows error" : narrow) + " (" + std::to_string(error) + ")";
}

bool IsSharingError(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
           error == ERROR_ACCESS_DENIED;
}

// Calls attempt until it succeeds or fails other than by sharing, for at
// most kSharingRetryMs; returns the last error, 0 on success.
template <typename Attempt> DWORD RetrySharing(Attempt attempt)
{
    for (DWORD waited = 0;; waited += 10) {
        if (attempt()) {
            return 0;
        }
        DWORD error = GetLastError();
        if (!IsSharingError(error) || waited >= kSharingRetryMs) {
            return error;
        }
        Sleep(10);
    }
}

// Writes all of data to handle.
std::string WriteAllToHandle(HANDLE handle, const std::string &data)
{
    std::size_t written = 0;
    while (written < data.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - written, 1u << 30));
        DWORD done = 0;
        if (!WriteFile(handle, data.data() + written, chunk, &done, nullptr)) {
            return ErrorText(GetLastError());
        }
        if (done == 0) {
            return "nothing was written";
        }
        written += done;
    }
    return {};
}

bool Stopped(const WaitLimits &limits) { return limits.stopped && limits.stopped(); }

} // namespace

std::string OpenFile::Close()
{
    if (m_handle == kNone) {
        return {};
    }
    BOOL closed = CloseHandle(Win(*this));
    m_handle = kNone;
    return closed ? std::string() : ErrorText(GetLastError());
}

FileKind KindOfPath(const std::string &path, std::string &error)
{
    DWORD attributes = GetFileAttributesW(WideFromUtf8(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD failure = GetLastError();
        if (failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND) {
            return FileKind::Missing;
        }
        error = ErrorText(failure);
        return FileKind::Unknown;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return FileKind::Directory;
    }
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        return FileKind::Other;
    }
    // NUL, CON, COM1 (and under Wine a Unix device) may have the attributes of
    // a file: the type of a handle opened for no access at all tells.
    HANDLE handle = CreateFileW(WideFromUtf8(path).c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        DWORD type = GetFileType(handle);
        CloseHandle(handle);
        if (type != FILE_TYPE_DISK) {
            return FileKind::Other;
        }
    }
    return FileKind::Regular;
}

std::string ReplacedPath(const std::string &path) { return path; }

std::string CreateFileBeside(const std::string &target, OpenFile &file, std::string &path)
{
    static std::atomic<unsigned> created{0};
    for (int attempt = 0;; ++attempt) {
        path = target + "." + std::to_string(GetCurrentProcessId()) + "-" +
               std::to_string(++created) + "-" + std::to_string(GetTickCount() % 1000000) + ".tmp";
        HANDLE handle = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            file.Adopt(reinterpret_cast<std::intptr_t>(handle));
            return {};
        }
        DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS || attempt >= 100) {
            return ErrorText(error);
        }
    }
}

std::string WriteAllTo(OpenFile &file, const std::string &data, const WaitLimits &)
{
    return WriteAllToHandle(Win(file), data);
}

std::string SyncFile(OpenFile &file)
{
    return FlushFileBuffers(Win(file)) ? std::string() : ErrorText(GetLastError());
}

std::string RenameOver(const std::string &from, const std::string &to)
{
    const std::wstring source = WideFromUtf8(from);
    const std::wstring target = WideFromUtf8(to);
    DWORD error = RetrySharing([&] {
        return MoveFileExW(source.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    });
    return error == 0 ? std::string() : ErrorText(error);
}

std::string RemoveFile(const std::string &path)
{
    return DeleteFileW(WideFromUtf8(path).c_str()) ? std::string() : ErrorText(GetLastError());
}

// MOVEFILE_WRITE_THROUGH has made the move itself reach the disk.
std::string SyncFolderOf(const std::string &) { return {}; }

// Windows has no FIFO among its files (a named pipe is not a path that
// KindOfPath calls a FIFO).
WaitEnd OpenFifoToWrite(const std::string &, const WaitLimits &, OpenFile &, std::string &error)
{
    error = "not a file that Windows writes to";
    return WaitEnd::Failed;
}

std::string WriteStandardOutput(const std::string &data)
{
    return WriteAllToHandle(GetStdHandle(STD_OUTPUT_HANDLE), data);
}

std::string OpenToRead(const std::string &path, OpenFile &file)
{
    const std::wstring wide = WideFromUtf8(path);
    HANDLE handle = INVALID_HANDLE_VALUE;
    // Delete sharing: a saver may replace the file while it is read.
    DWORD error = RetrySharing([&] {
        handle = CreateFileW(wide.c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        return handle != INVALID_HANDLE_VALUE;
    });
    if (error != 0) {
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? std::string("No such file or directory")
                   : ErrorText(error);
    }
    file.Adopt(reinterpret_cast<std::intptr_t>(handle));
    return {};
}

std::intptr_t StandardInputHandle()
{
    return reinterpret_cast<std::intptr_t>(GetStdHandle(STD_INPUT_HANDLE));
}

WaitEnd ReadSome(std::intptr_t handle, char *buffer, std::size_t capacity, const WaitLimits &limits,
                 std::size_t &count, std::string &error)
{
    count = 0;
    HANDLE file = reinterpret_cast<HANDLE>(handle);
    // A pipe is read once it holds bytes or its writer has gone, so that the
    // wait ends at the deadline or a stop; a console once it has input.
    const DWORD type = GetFileType(file);
    for (;;) {
        if (Stopped(limits)) {
            return WaitEnd::Stopped;
        }
        DWORD waitMs = 10;
        if (limits.deadline != Clock::time_point::max()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limits.deadline -
                                                                              Clock::now())
                            .count();
            if (left <= 0) {
                return WaitEnd::Deadline;
            }
            waitMs = static_cast<DWORD>(std::min<long long>(left, 10));
        }
        DWORD available = 0;
        if (type == FILE_TYPE_PIPE &&
            PeekNamedPipe(file, nullptr, 0, nullptr, &available, nullptr) && available == 0) {
            Sleep(waitMs);
            continue;
        }
        if (type == FILE_TYPE_CHAR && GetConsoleMode(file, &available) &&
            WaitForSingleObject(file, waitMs) == WAIT_TIMEOUT) {
            continue;
        }
        break;
    }
    DWORD done = 0;
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(capacity, 1u << 30));
    if (!ReadFile(file, buffer, chunk, &done, nullptr)) {
        DWORD failure = GetLastError();
        // A pipe whose writer closed is the end of the input.
        if (failure == ERROR_BROKEN_PIPE || failure == ERROR_HANDLE_EOF) {
            return WaitEnd::Done;
        }
        if (Stopped(limits)) {
            return WaitEnd::Stopped;
        }
        error = ErrorText(failure);
        return WaitEnd::Failed;
    }
    count = done;
    return Stopped(limits) ? WaitEnd::Stopped : WaitEnd::Done;
}

} // namespace quillor::tools
