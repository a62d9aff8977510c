/*
 * Carries bytes to and from a printer through a Windows handle, which must have been opened for
 * overlapped I/O. Reads and writes all go through Transfer, which starts the call, waits on the
 * event m_done and cancels when the wait is over; as the event is shared, only one transfer may
 * run at a time. Prepare empties the input and starts the reply time, which Read and Write restart
 * when bytes move. Failures leave their text in m_lastError.
 */
#include "handle_port_win32.h"

#include "Quillor.h"

namespace quillor::cli {
namespace {

// What Prepare drops at most: more than any late reply, bounded so that a
// printer that keeps sending cannot hold it.
constexpr std::size_t kDrainLimit = 64 * 1024;

DWORD MillisecondsUntil(std::chrono::steady_clock::time_point deadline)
{
    // Rounds down and never goes negative: 0.9 ms left gives 0, as does a deadline already past.
    // Read checks the clock itself before it reports a timeout.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
}

} // namespace

std::string WindowsErrorText(DWORD error)
{
    char text[512] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, text, sizeof text, nullptr);
    // System messages end in a full stop and a line break; trimmed, they fit inside a line: error
    // 5 becomes "Windows error 5: Access is denied". When no text is found, length is 0 and only
    // the number remains.
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                          text[length - 1] == ' ' || text[length - 1] == '.')) {
        --length;
    }
    std::string words(text, length);
    return "Windows error " + std::to_string(error) + (words.empty() ? "" : ": " + words);
}

// The event is manual-reset, as overlapped calls need, and starts unsignalled. If it cannot be
// created the port still exists, but each Transfer fails.
HandlePort::HandlePort(HANDLE handle, Kind kind, std::string name, int timeoutMs)
    : m_handle(handle), m_kind(kind), m_done(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_name(std::move(name)), m_timeoutMs(timeoutMs), m_replyDeadline(Clock::now())
{
}

HandlePort::~HandlePort()
{
    CloseHandle(m_handle);
    if (m_done != nullptr) {
        CloseHandle(m_done);
    }
}

// Returns 0 or a Windows error. A wait that ran out is no error: it gives 0 with whatever moved,
// so callers must look at moved to tell a timeout from a success.
DWORD HandlePort::Transfer(bool write, void *buffer, DWORD length, DWORD waitMs, DWORD &moved)
{
    moved = 0;
    if (m_done == nullptr) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    OVERLAPPED call{};
    call.hEvent = m_done;
    ResetEvent(m_done);
    BOOL finished = write ? WriteFile(m_handle, buffer, length, nullptr, &call)
                          : ReadFile(m_handle, buffer, length, nullptr, &call);
    if (!finished) {
        DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING) {
            return error;
        }
        if (WaitForSingleObject(m_done, waitMs) != WAIT_OBJECT_0) {
            // Cancelled, the call ends at once with what it moved so far.
            CancelIoEx(m_handle, &call);
        }
    }
    // TRUE waits until the call has really ended, cancelled or not. Until then the system may
    // still write to call and buffer, and returning sooner would leave it pointers into a dead
    // stack frame. A transfer that completes just before the cancel still reports its bytes.
    if (!GetOverlappedResult(m_handle, &call, &moved, TRUE)) {
        DWORD error = GetLastError();
        return error == ERROR_OPERATION_ABORTED ? 0 : error;
    }
    return 0;
}

std::uint32_t HandlePort::Fail(const char *what, DWORD error)
{
    m_lastError = m_name + ": " + what + ": " + WindowsErrorText(error);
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
        return QUILLOR_PORT_CLOSED;
    default:
        return QUILLOR_PORT_IO_ERROR;
    }
}

DWORD HandlePort::DrainOnce(std::uint8_t *buffer, DWORD capacity, DWORD &moved)
{
    moved = 0;
    if (m_kind == Kind::Device) {
        // A wait of 0 takes what the device hands over at once and cancels the read otherwise.
        return Transfer(false, buffer, capacity, 0, moved);
    }
    // A read of what the driver holds ends at once; a cancelled read of a
    // serial port may wait for the port's own timeout.
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(m_handle, &errors, &status)) {
        return GetLastError();
    }
    if (status.cbInQue == 0) {
        return 0;
    }
    // Asks for no more than is queued, so the read need not wait for further bytes: 600 queued
    // bytes come out as 256, 256 and 88 over three calls.
    DWORD length = status.cbInQue < capacity ? status.cbInQue : capacity;
    return Transfer(false, buffer, length, static_cast<DWORD>(m_timeoutMs), moved);
}

std::uint32_t HandlePort::PastDeadline()
{
    m_lastError = m_deadline.Message(m_name);
    return QUILLOR_PORT_IO_ERROR;
}

std::uint32_t HandlePort::Prepare()
{
    m_drained.clear();
    m_lastError.clear();
    if (m_deadline.Passed()) {
        return PastDeadline();
    }
    std::uint8_t buffer[256];
    // Reaching the limit ends the drain without an error, and the command goes on. The size is
    // tested before each read, so m_drained may exceed the limit by less than one buffer.
    while (m_drained.size() < kDrainLimit) {
        DWORD moved = 0;
        if (DWORD error = DrainOnce(buffer, sizeof buffer, moved); error != 0) {
            return Fail("read", error);
        }
        if (moved == 0) {
            break;
        }
        m_drained.insert(m_drained.end(), buffer, buffer + moved);
    }
    if (m_kind == Kind::Serial) {
        // Drops what arrived after the last drain read; these bytes do not show up in m_drained.
        PurgeComm(m_handle, PURGE_RXCLEAR);
    }
    m_replyDeadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
    return QUILLOR_PORT_OK;
}

std::uint32_t HandlePort::Read(std::uint8_t *buffer, std::uint32_t capacity, std::uint32_t *count,
                               std::int32_t timeout)
{
    *count = 0;
    if (m_deadline.Passed()) {
        return PastDeadline();
    }
    // Fixed before the loop, so that repeated reads share one end. The default wait takes what is
    // left of the reply time, an explicit one counts from now.
    Clock::time_point deadline =
        m_deadline.Cap(timeout == QUILLOR_PORT_WAIT_DEFAULT || timeout < 0
                           ? m_replyDeadline
                           : Clock::now() + std::chrono::milliseconds(timeout));
    // A device may complete a read with no byte before the wait is over
    // (a serial port's own timeouts): read again until the deadline.
    for (;;) {
        DWORD moved = 0;
        DWORD error = Transfer(false, buffer, capacity, MillisecondsUntil(deadline), moved);
        if (error != 0) {
            return Fail("read", error);
        }
        if (moved > 0) {
            *count = moved;
            m_replyDeadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
            return QUILLOR_PORT_OK;
        }
        if (m_deadline.Passed()) {
            return PastDeadline();
        }
        if (Clock::now() >= deadline) {
            m_lastError = m_name + ": no reply byte within " + std::to_string(m_timeoutMs) + " ms";
            return QUILLOR_PORT_TIMEOUT;
        }
        // Keeps a port that completes empty reads at once from spinning the processor.
        Sleep(5);
    }
}

std::uint32_t HandlePort::Write(const std::uint8_t *data, std::uint32_t length,
                                std::uint32_t *count, std::int32_t timeout)
{
    *count = 0;
    if (m_deadline.Passed()) {
        return PastDeadline();
    }
    int waitMs = timeout == QUILLOR_PORT_WAIT_DEFAULT || timeout < 0 ? m_timeoutMs : timeout;
    DWORD moved = 0;
    // Transfer has one buffer parameter for both directions; the cast is sound because WriteFile
    // only reads from it.
    DWORD error = Transfer(true, const_cast<std::uint8_t *>(data), length,
                           static_cast<DWORD>(m_deadline.CapMs(waitMs)), moved);
    if (error != 0) {
        return Fail("write", error);
    }
    // Only a write that moved nothing counts as failed. If 300 of 1000 bytes went out before the
    // wait ended, count is 300 with an OK status, and the caller has to offer the rest.
    if (moved == 0 && m_deadline.Passed()) {
        return PastDeadline();
    }
    if (moved == 0) {
        m_lastError =
            m_name + ": the printer took no byte within " + std::to_string(waitMs) + " ms";
        return QUILLOR_PORT_BUSY;
    }
    *count = moved;
    // The printer's time to answer counts from the last bytes it took, not from the start of the
    // command.
    m_replyDeadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
    return QUILLOR_PORT_OK;
}

} // namespace quillor::cli
