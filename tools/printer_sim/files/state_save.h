// The lock that the savers of one state file take turns by, one file for
// each platform (state_save_posix.cpp, state_save_win32.cpp): an exclusive
// lock on PATH.lock, held while a process loads the file, applies its own
// changes and saves it, so that concurrent changes of different settings
// all stay.
#pragma once

#include <cstdint>
#include <string>

namespace quillor::sim {

class StateLock {
public:
    StateLock() = default;
    ~StateLock();
    StateLock(const StateLock &) = delete;
    StateLock &operator=(const StateLock &) = delete;

    // Takes the lock of statePath, waiting at most 5 s for another process.
    // Returns an error text, empty once the lock is held.
    std::string Take(const std::string &statePath);

private:
    std::intptr_t m_handle = -1;
};

// How long Take waits for another process's save of the same file.
inline constexpr int kStateLockWaitMs = 5000;

} // namespace quillor::sim
