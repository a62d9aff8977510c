// The port over a Windows file handle, shared by the COM and USB ports:
// overlapped reads and writes, each waited for at most its timeout and then
// cancelled, with the failures mapped to port statuses as on Linux (port.h).
#pragma once

#include <chrono>
#include <string>

#include <windows.h>

#include "command_deadline.h"
#include "port.h"

namespace quillor::cli {

class HandlePort : public Port {
public:
    enum class Kind { Serial, Device };

    // Takes ownership of handle, opened with FILE_FLAG_OVERLAPPED. timeoutMs
    // is the port's own timeout.
    HandlePort(HANDLE handle, Kind kind, std::string name, int timeoutMs);
    ~HandlePort() override;
    HandlePort(const HandlePort &) = delete;
    HandlePort &operator=(const HandlePort &) = delete;

    std::uint32_t Prepare() override;
    std::uint32_t Read(std::uint8_t *buffer, std::uint32_t capacity, std::uint32_t *count,
                       std::int32_t timeout) override;
    std::uint32_t Write(const std::uint8_t *data, std::uint32_t length, std::uint32_t *count,
                        std::int32_t timeout) override;
    void SetDeadline(std::chrono::steady_clock::time_point deadline, int deadlineMs) override
    {
        m_deadline.Set(deadline, deadlineMs);
    }
    std::string Name() const override { return m_name; }
    std::string LastError() const override { return m_lastError; }
    const Bytes &LastDrained() const override { return m_drained; }

private:
    using Clock = std::chrono::steady_clock;

    // One overlapped read or write of at most length bytes, waited for at
    // most waitMs and cancelled after that; moved receives the bytes that
    // moved. Returns 0 or the Windows error of the call.
    DWORD Transfer(bool write, void *buffer, DWORD length, DWORD waitMs, DWORD &moved);
    std::uint32_t Fail(const char *what, DWORD error);
    std::uint32_t PastDeadline();
    // The bytes that wait to be read: a serial port knows, another device (a
    // USB printer, a parallel port) is asked with a read that waits for
    // nothing.
    DWORD DrainOnce(std::uint8_t *buffer, DWORD capacity, DWORD &moved);

    HANDLE m_handle;
    Kind m_kind;
    HANDLE m_done; // the event of the overlapped call under way
    std::string m_name;
    int m_timeoutMs;
    std::string m_lastError;
    Bytes m_drained;
    // As on Linux, a reply is waited for from the last byte written or read.
    Clock::time_point m_replyDeadline;
    CommandDeadline m_deadline;
};

// "Windows error 2: The system cannot find the file specified."
std::string WindowsErrorText(DWORD error);

} // namespace quillor::cli
