/*
 * Simulates a printer behind a port table: Write compares each command with two known patterns and
 * points the thread's printer state at a constant reply, and Read hands that reply out. The
 * replies are built at compile time and the log has a fixed size, so the port adds nothing to a
 * count of heap allocations. Counters, pending reply and log share one thread-local state, so
 * resetting, recording and the port calls they concern must happen on the same thread.
 */
#include "in_memory_port.h"

#include <cstring>

namespace quillor::bench {
namespace {

constexpr std::uint8_t kRequestPrefix[] = {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06};
constexpr std::uint8_t kEnter[] = {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E};
constexpr std::uint8_t kAcknowledgement[] = {0x37, 0x20, 0x00};

// Sixteen bytes suffice: the longest reply takes 12, two of prefix, three setting digits, the
// separator, five value digits and the end byte.
struct Reply {
    std::uint8_t abyBytes[16];
    std::uint32_t nLength;
};

// 37 27, the setting in decimal, 1F, the value in decimal, 00.
constexpr Reply ValueReply(unsigned setting, unsigned value)
{
    Reply reply{};
    std::uint32_t n = 0;
    reply.abyBytes[n++] = 0x37;
    reply.abyBytes[n++] = 0x27;
    for (int field = 0; field < 2; ++field) {
        unsigned number = field == 0 ? setting : value;
        std::uint8_t digits[5] = {};
        std::uint32_t count = 0;
        // Digits come out lowest first, 112 as 2, 1, 1, and the next loop reverses them. Testing
        // at the end gives the number 0 its one digit.
        do {
            digits[count++] = static_cast<std::uint8_t>('0' + number % 10);
            number /= 10;
        } while (number != 0);
        while (count > 0) {
            reply.abyBytes[n++] = digits[--count];
        }
        reply.abyBytes[n++] = field == 0 ? 0x1F : 0x00;
    }
    reply.nLength = n;
    return reply;
}

struct ValueReplies {
    Reply aReplies[256]{};
    bool abKnown[256]{};
    constexpr ValueReplies()
    {
        for (const PrinterValue &v : kPrinterValues) {
            aReplies[v.bySetting] = ValueReply(v.bySetting, v.wValue);
            abKnown[v.bySetting] = true;
        }
    }
};

constexpr ValueReplies kValueReplies;

struct Printer {
    const std::uint8_t *pPending = nullptr;
    std::uint32_t nPending = 0;
    PortCounts counts;
    bool bRecording = false;
    WriteLog log;
};

thread_local Printer g_printer;
// Any non-null value: the port is open.
int g_portHandle;

void Record(const std::uint8_t *data, std::uint32_t length)
{
    WriteLog &log = g_printer.log;
    // Subtracting cannot wrap, as nBytes stays within kMaxBytes, while adding a huge length could.
    // A write that does not fit is left out whole.
    if (log.nWrites == WriteLog::kMaxWrites || WriteLog::kMaxBytes - log.nBytes < length) {
        log.bOverflow = true;
        return;
    }
    log.anLength[log.nWrites++] = length;
    std::memcpy(log.abyBytes + log.nBytes, data, length);
    log.nBytes += length;
}

std::uint32_t QUILLOR_CALL Prepare()
{
    ++g_printer.counts.nPrepares;
    return QUILLOR_PORT_OK;
}

std::uint32_t QUILLOR_CALL Write(const std::uint8_t *data, std::uint32_t length,
                                 std::uint32_t *count, std::int32_t)
{
    Printer &printer = g_printer;
    ++printer.counts.nWrites;
    printer.counts.nBytesOut += length;
    if (printer.bRecording) {
        Record(data, length);
    }
    // The length is tested first, so memcmp and the setting byte stay inside the data. Other
    // commands leave the pending reply as it is.
    if (length == sizeof kRequestPrefix + 1 &&
        std::memcmp(data, kRequestPrefix, sizeof kRequestPrefix) == 0 &&
        kValueReplies.abKnown[data[sizeof kRequestPrefix]]) {
        const Reply &reply = kValueReplies.aReplies[data[sizeof kRequestPrefix]];
        printer.pPending = reply.abyBytes;
        printer.nPending = reply.nLength;
    } else if (length == sizeof kEnter && std::memcmp(data, kEnter, sizeof kEnter) == 0) {
        printer.pPending = kAcknowledgement;
        printer.nPending = sizeof kAcknowledgement;
    }
    *count = length;
    return QUILLOR_PORT_OK;
}

std::uint32_t QUILLOR_CALL Read(std::uint8_t *buffer, std::uint32_t capacity, std::uint32_t *count,
                                std::int32_t)
{
    Printer &printer = g_printer;
    ++printer.counts.nReads;
    if (printer.nPending == 0) {
        return QUILLOR_PORT_TIMEOUT; // nothing to answer: the wait runs out
    }
    // A small buffer gets the reply in pieces: the 8 bytes for setting 111 arrive as 5 and 3 when
    // the capacity is 5.
    const std::uint32_t n = printer.nPending < capacity ? printer.nPending : capacity;
    std::memcpy(buffer, printer.pPending, n);
    printer.pPending += n;
    printer.nPending -= n;
    printer.counts.nBytesIn += n;
    *count = n;
    return QUILLOR_PORT_OK;
}

} // namespace

PortTable InMemoryPortTable() noexcept
{
    PortTable table{};
    table.hPort = &g_portHandle;
    table.pfnRead = Read;
    table.pfnWrite = Write;
    table.pfnPrepare = Prepare;
    return table;
}

void ResetPortCounts() noexcept { g_printer.counts = PortCounts{}; }

PortCounts GetPortCounts() noexcept { return g_printer.counts; }

void StartRecording() noexcept
{
    // Old bytes may stay in the arrays, since the two counts bound what is valid.
    g_printer.log.nWrites = 0;
    g_printer.log.nBytes = 0;
    g_printer.log.bOverflow = false;
    g_printer.bRecording = true;
}

const WriteLog &StopRecording() noexcept
{
    g_printer.bRecording = false;
    return g_printer.log;
}

} // namespace quillor::bench
