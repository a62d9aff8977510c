// Saving the state file on Windows: a lock file opened without sharing, a
// temporary file of its own, FlushFileBuffers and MoveFileEx, written through;
// every name through the wide API.
#include "state_save.h"

#include <windows.h>

#include "wide_text_win32.h"

namespace quillor::sim {
namespace {

// How long a save waits for another process's save of the same file.
constexpr DWORD kLockWaitMs = 5000;

std::string ErrorText(DWORD error) { return "Windows error " + std::to_string(error); }

// The lock file beside the state file, held open without sharing while one
// process saves: savers take turns, the last one's settings stay.
class StateLock {
public:
    StateLock() = default;
    ~StateLock()
    {
        if (m_file != INVALID_HANDLE_VALUE) {
            CloseHandle(m_file);
        }
    }
    StateLock(const StateLock &) = delete;
    StateLock &operator=(const StateLock &) = delete;

    // Returns an error text, empty once the lock is held.
    std::string Take(const std::string &lockPath)
    {
        for (DWORD waited = 0;; waited += 10) {
            m_file =
                CreateFileW(tools::WideFromUtf8(lockPath).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (m_file != INVALID_HANDLE_VALUE) {
                return {};
            }
            DWORD error = GetLastError();
            if (error != ERROR_SHARING_VIOLATION) {
                return lockPath + ": cannot be opened: " + ErrorText(error);
            }
            if (waited >= kLockWaitMs) {
                return lockPath + ": another process holds it for more than " +
                       std::to_string(kLockWaitMs / 1000) + " s";
            }
            Sleep(10);
        }
    }

private:
    HANDLE m_file = INVALID_HANDLE_VALUE;
};

} // namespace

std::string ReplaceStateFile(const std::string &path, const std::string &text)
{
    StateLock lock;
    std::string error = lock.Take(path + ".lock");
    if (!error.empty()) {
        return error;
    }
    // A name of its own in the same folder (the lock makes the process's id
    // enough), so that the move stays on one volume.
    const std::string temporary = path + "." + std::to_string(GetCurrentProcessId()) + ".tmp";
    const std::wstring wideTemporary = tools::WideFromUtf8(temporary);
    HANDLE file = CreateFileW(wideTemporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return path + ": cannot be written: " + ErrorText(GetLastError());
    }
    DWORD written = 0;
    if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size() || !FlushFileBuffers(file)) {
        error = ErrorText(GetLastError());
    }
    if (!CloseHandle(file) && error.empty()) {
        error = ErrorText(GetLastError());
    }
    if (!error.empty()) {
        DeleteFileW(wideTemporary.c_str());
        return temporary + ": cannot be written: " + error;
    }
    if (!MoveFileExW(wideTemporary.c_str(), tools::WideFromUtf8(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = path + ": cannot be replaced: " + ErrorText(GetLastError());
        DeleteFileW(wideTemporary.c_str());
        return error;
    }
    return {};
}

} // namespace quillor::sim
