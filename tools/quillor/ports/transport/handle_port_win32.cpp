#include "handle_port_win32.h"

#include <algorithm>

#include "stop_wait_win32.h"
#include "wide_text_win32.h"

namespace quillor::cli {
namespace {

// The step in which a port is read again while nothing has come.
constexpr DWORD kReadStepMs = 5;

} // namespace

std::string WindowsErrorText(DWORD error)
{
    // In the system's language, as UTF-16: the output is UTF-8.
    wchar_t text[512] = {};
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, text, 512, nullptr);
    while (length > 0 && (text[length - 1] == L'\n' || text[length - 1] == L'\r' ||
                          text[length - 1] == L' ' || text[length - 1] == L'.')) {
        --length;
    }
    std::string words = tools::Utf8FromWide(std::wstring(text, length));
    return "Windows error " + std::to_string(error) + (words.empty() ? "" : ": " + words);
}

HANDLE OpenDeviceHandle(const std::string &path, DWORD shareMode)
{
    return CreateFileW(tools::WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE, shareMode,
                       nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

DWORD MillisecondsUntil(std::chrono::steady_clock::time_point at)
{
    auto now = std::chrono::steady_clock::now();
    if (at <= now) {
        return 0;
    }
    auto left = std::chrono::ceil<std::chrono::milliseconds>(at - now);
    return left.count() > 0 ? static_cast<DWORD>(std::min<long long>(left.count(), INFINITE - 1))
                            : 0;
}

HandlePort::HandlePort(HANDLE handle, Kind kind, std::string name, int timeoutMs)
    : StreamPort(std::move(name), timeoutMs), m_handle(handle), m_kind(kind),
      m_done(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

HandlePort::~HandlePort()
{
    CloseHandle(m_handle);
    if (m_done != nullptr) {
        CloseHandle(m_done);
    }
}

HandlePort::Transfer HandlePort::Fail(const char *what, DWORD error) const
{
    std::string why = std::string(what) + ": " + WindowsErrorText(error);
    switch (error) {
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_BAD_COMMAND:
    case ERROR_INVALID_HANDLE:
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
        // The device went away (unplugged or switched off), or the other end
        // of the connection closed it.
        return Closed(why);
    default:
        return Failed(why);
    }
}

HandlePort::Transfer HandlePort::Overlapped(bool write, void *buffer, DWORD length,
                                            Clock::time_point until)
{
    const char *what = write ? "write" : "read";
    if (m_done == nullptr) {
        return Fail(what, ERROR_NOT_ENOUGH_MEMORY);
    }
    OVERLAPPED call{};
    call.hEvent = m_done;
    ResetEvent(m_done);
    BOOL finished = write ? WriteFile(m_handle, buffer, length, nullptr, &call)
                          : ReadFile(m_handle, buffer, length, nullptr, &call);
    bool stopped = false;
    if (!finished) {
        DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING) {
            return Fail(what, error);
        }
        WaitEnd end = WaitOrStop(m_done, MillisecondsUntil(until));
        if (end != WaitEnd::Ready) {
            // Cancelled, the call ends at once with what it moved so far.
            CancelIoEx(m_handle, &call);
            stopped = end == WaitEnd::Stopped;
        }
    }
    DWORD moved = 0;
    if (!GetOverlappedResult(m_handle, &call, &moved, TRUE)) {
        DWORD error = GetLastError();
        // A write that a COM port's own timeout ended took nothing in time:
        // the line is held (XOFF, CTS), as a wait of ours that ran out.
        if (error != ERROR_OPERATION_ABORTED && error != ERROR_TIMEOUT &&
            error != ERROR_SEM_TIMEOUT) {
            return Fail(what, error);
        }
    }
    if (moved > 0) {
        return Moved(moved);
    }
    return stopped ? Stopped() : TimeUp();
}

HandlePort::Transfer HandlePort::DrainSerial(std::uint8_t *buffer, std::uint32_t capacity)
{
    // What the driver holds, without a read when it holds nothing.
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(m_handle, &errors, &status)) {
        return Fail("read", GetLastError());
    }
    if (status.cbInQue == 0) {
        return TimeUp();
    }
    // Its reads end at once with what has come; the bound is for a driver
    // that would not.
    DWORD length = std::min<DWORD>(status.cbInQue, capacity);
    return Overlapped(false, buffer, length, Clock::now() + std::chrono::milliseconds(kMaxDrainMs));
}

HandlePort::Transfer HandlePort::Receive(std::uint8_t *buffer, std::uint32_t capacity,
                                         Clock::time_point until)
{
    if (m_kind == Kind::Serial && until <= Clock::now()) {
        return DrainSerial(buffer, capacity);
    }
    // A COM port's read ends at once with what has come (its timeouts are set
    // so), and a device may end a read with no byte before the time is up:
    // read again in short steps until it is.
    for (;;) {
        Transfer got = Overlapped(false, buffer, capacity, until);
        DWORD left = MillisecondsUntil(until);
        if (got.outcome != Outcome::TimeUp || left == 0) {
            return got;
        }
        if (WaitOrStop(nullptr, std::min(left, kReadStepMs)) == WaitEnd::Stopped) {
            return Stopped();
        }
    }
}

HandlePort::Transfer HandlePort::Send(const std::uint8_t *data, std::uint32_t length,
                                      Clock::time_point until)
{
    return Overlapped(true, const_cast<std::uint8_t *>(data), length, until);
}

void HandlePort::DropInput()
{
    if (m_kind == Kind::Serial) {
        PurgeComm(m_handle, PURGE_RXCLEAR);
    }
}

} // namespace quillor::cli
