// The port over a Windows file handle, shared by the COM, USB and parallel
// ports: overlapped reads and writes, each waited for until its time or a
// stop and cancelled then, with Windows errors mapped to what a transfer did.
// The policy is StreamPort's.
#pragma once

#include <string>

#include <windows.h>

#include "stream_port.h"

namespace quillor::cli {

class HandlePort final : public StreamPort {
public:
    enum class Kind { Serial, Device };

    // Takes ownership of handle, opened with FILE_FLAG_OVERLAPPED. timeoutMs
    // is the port's own timeout.
    HandlePort(HANDLE handle, Kind kind, std::string name, int timeoutMs);
    ~HandlePort() override;
    HandlePort(const HandlePort &) = delete;
    HandlePort &operator=(const HandlePort &) = delete;

private:
    Transfer Receive(std::uint8_t *buffer, std::uint32_t capacity,
                     Clock::time_point until) override;
    Transfer Send(const std::uint8_t *data, std::uint32_t length, Clock::time_point until) override;
    void DropInput() override;

    // One overlapped read or write of at most length bytes, waited for until
    // until or a stop, and cancelled then.
    Transfer Overlapped(bool write, void *buffer, DWORD length, Clock::time_point until);
    Transfer Fail(const char *what, DWORD error) const;
    // Reads what a COM port's driver holds, for the drain before a command.
    Transfer DrainSerial(std::uint8_t *buffer, std::uint32_t capacity);

    HANDLE m_handle;
    Kind m_kind;
    HANDLE m_done; // the event of the overlapped call under way
};

// Opens the device at path (UTF-8, as every path of the tools) for overlapped
// reads and writes, through its UTF-16 name as every other file of the tools
// is opened: the ANSI code page would make another name of the same text.
// INVALID_HANDLE_VALUE with GetLastError() on failure.
HANDLE OpenDeviceHandle(const std::string &path, DWORD shareMode);

// "Windows error 2: The system cannot find the file specified."
std::string WindowsErrorText(DWORD error);

// The milliseconds from now until at, rounded up, 0 once it has passed.
DWORD MillisecondsUntil(std::chrono::steady_clock::time_point at);

} // namespace quillor::cli
