// The state file's lock on Windows: a lock file beside it, held open
// without sharing.
#include "state_save.h"

#include <windows.h>

#include "wide_text_win32.h"

namespace quillor::sim {

// A handle of -1 means that no lock was taken. Closing the handle is what lets others open the
// file; the lock file itself is not deleted here.
StateLock::~StateLock()
{
    if (m_handle != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));
    }
}

std::string StateLock::Take(const std::string &statePath)
{
    const std::string lockPath = statePath + ".lock";
    const std::wstring wide = tools::WideFromUtf8(lockPath);
    for (int waited = 0;; waited += 10) {
        // Share mode 0 makes another open fail while this handle lives. OPEN_ALWAYS accepts a lock
        // file left from earlier, so its mere existence does not count as a lock.
        HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            m_handle = reinterpret_cast<std::intptr_t>(file);
            return {};
        }
        DWORD error = GetLastError();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) {
            return lockPath + ": cannot be opened: Windows error " + std::to_string(error);
        }
        // Checked after an attempt, so even a wait of 0 tries once. Only the sleeps are counted,
        // not the time spent in the calls.
        if (waited >= kStateLockWaitMs) {
            return lockPath + ": another process holds it for more than " +
                   std::to_string(kStateLockWaitMs / 1000) + " s";
        }
        Sleep(10);
    }
}

} // namespace quillor::sim
