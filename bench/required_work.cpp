/*
 * Carries out the font setting read, the font setting write and the test print directly on a port
 * table, without an engine. Most commands pass through SendCopy, which puts them in a heap block
 * for Write; Receive keeps one reply in thread-local state, which DecodeValue or
 * AcknowledgementReceived then examines. That reply outlives the operation until the next Receive
 * or RequiredReleaseReply on the same thread. The benchmark compares the number of allocations
 * with the library's, so the blocks that look avoidable are part of the work and must stay.
 */
#include "required_work.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace quillor::bench {
namespace {

constexpr std::uint8_t kInitialize[] = {0x1B, 0x53, 0x1D, 0x54, 0x00, 0x1B,
                                        0x61, 0x00, 0x1B, 0x21, 0x00};
constexpr std::uint8_t kCancelKanji[] = {0x1C, 0x2E};
constexpr std::uint8_t kCut[] = {0x1D, 0x56, 0x41, 0x00};
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kEnter[] = {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E};
constexpr std::uint8_t kLeave[] = {0x1D, 0x28, 0x45, 0x04, 0x00, 0x02, 0x4F, 0x55, 0x54};
constexpr std::uint32_t kChunkSize = 128;

// The item of the set-values list as the library stores it.
struct Item {
    std::uint8_t bySetting;
    std::uint16_t wValue;
};

// The header takes 2 + 14 * 2 + 2 = 32 bytes and each of the 16 rows 2 + 14 * 2 + 1 = 31, so 32 +
// 496 = 528. A change to the layout in MakeChart must change this size too.
constexpr std::size_t kChartSize = 528;

std::array<std::uint8_t, kChartSize> MakeChart()
{
    const char *digits = "0123456789abcdef";
    std::array<std::uint8_t, kChartSize> chart{};
    std::size_t at = 0;
    chart[at++] = ' ';
    chart[at++] = ' ';
    for (int high = 2; high < 16; ++high) {
        chart[at++] = ' ';
        chart[at++] = static_cast<std::uint8_t>(digits[high]);
    }
    chart[at++] = '\n';
    chart[at++] = '\n';
    for (int low = 0; low < 16; ++low) {
        chart[at++] = static_cast<std::uint8_t>(digits[low]);
        chart[at++] = ' ';
        for (int high = 2; high < 16; ++high) {
            chart[at++] = ' ';
            // The column gives the high digit and the row the low one: high 4 and low 1 make 0x41,
            // the letter A.
            chart[at++] = static_cast<std::uint8_t>(high * 16 + low);
        }
        chart[at++] = '\n';
    }
    return chart;
}

// Filled once during static initialization, so building the chart is not part of a timed print.
const std::array<std::uint8_t, kChartSize> kChart = MakeChart();

// The reply of the last read, kept until the next read, as the engine does.
thread_local std::uint8_t *t_pResponse = nullptr;
thread_local std::uint32_t t_nResponse = 0;

void Report(const RequiredHost &host, std::int32_t percent)
{
    if (host.pfnProgress != nullptr) {
        host.pfnProgress(percent, host.pUserData);
    }
}

bool Write(const PortTable &table, const std::uint8_t *bytes, std::uint32_t length)
{
    // The port is tested first, so a table without one fails before its functions are called.
    if (table.hPort == nullptr || table.pfnPrepare() != QUILLOR_PORT_OK) {
        return false;
    }
    std::uint32_t accepted = 0;
    // A partly accepted command counts as a failure; the rest is not sent again.
    return table.pfnWrite(bytes, length, &accepted, QUILLOR_PORT_WAIT_DEFAULT) == QUILLOR_PORT_OK &&
           accepted >= length;
}

// A command in a block of its own: taken, filled, written, given back.
bool SendCopy(const PortTable &table, const std::uint8_t *head, std::uint32_t headLength,
              const std::uint8_t *tail = nullptr, std::uint32_t tailLength = 0)
{
    auto *block = static_cast<std::uint8_t *>(std::malloc(headLength + tailLength));
    if (block == nullptr) {
        return false;
    }
    std::memcpy(block, head, headLength);
    if (tailLength > 0) {
        std::memcpy(block + headLength, tail, tailLength);
    }
    const bool sent = Write(table, block, headLength + tailLength);
    std::free(block);
    return sent;
}

// One reply: the previous one given back, a chunk taken, one read, the reply
// block taken and filled, the chunk given back.
bool Receive(const PortTable &table)
{
    // Clearing pointer and length at once means that a failed read leaves no stale reply behind,
    // and that the block is not freed twice.
    std::free(t_pResponse);
    t_pResponse = nullptr;
    t_nResponse = 0;
    auto *chunk = static_cast<std::uint8_t *>(std::malloc(kChunkSize));
    if (chunk == nullptr) {
        return false;
    }
    std::uint32_t count = 0;
    const std::uint32_t status =
        table.pfnRead(chunk, kChunkSize, &count, QUILLOR_PORT_WAIT_DEFAULT);
    // The bounds on count come before the access to the last byte: a count of 0 would wrap the
    // index, and one above 128 would leave the chunk. A reply must end with its zero byte within
    // this single read.
    bool complete =
        status == QUILLOR_PORT_OK && count > 0 && count <= kChunkSize && chunk[count - 1] == 0;
    if (complete) {
        t_pResponse = static_cast<std::uint8_t *>(std::malloc(count));
        complete = t_pResponse != nullptr;
    }
    if (complete) {
        std::memcpy(t_pResponse, chunk, count);
        t_nResponse = count;
    }
    std::free(chunk);
    return complete;
}

// 37 27, the setting in decimal, 1F, the value in decimal, 00.
bool DecodeValue(std::uint8_t setting, std::uint16_t *value)
{
    const std::uint8_t *bytes = t_pResponse;
    const std::uint32_t count = t_nResponse;
    // Searches for the two prefix bytes anywhere in the reply, with at on the second one. If they
    // are missing, at ends beyond count, and the first field then fails as empty.
    std::uint32_t at = 1;
    while (at < count && !(bytes[at - 1] == 0x37 && bytes[at] == 0x27)) {
        ++at;
    }
    ++at;
    std::uint32_t fields[2] = {0, 0};
    const std::uint8_t ends[2] = {0x1F, 0x00};
    for (int field = 0; field < 2; ++field) {
        const std::uint32_t start = at;
        // Stopping once a field exceeds 0xFFFF keeps the sum from overflowing: the largest
        // possible result is 65535 * 10 + 9 = 655359. Such a field is refused below, either for
        // its end byte or for its size.
        while (at < count && bytes[at] >= '0' && bytes[at] <= '9' && fields[field] <= 0xFFFF) {
            fields[field] = fields[field] * 10 + (bytes[at++] - '0');
        }
        // Refuses an empty field, a reply that stops early and a wrong end byte.
        if (at == start || at >= count || bytes[at] != ends[field]) {
            return false;
        }
        ++at;
    }
    // A reply for another setting is refused as well, and the caller's value stays untouched on
    // every failure.
    if (fields[0] != setting || fields[1] > 0xFFFF) {
        return false;
    }
    *value = static_cast<std::uint16_t>(fields[1]);
    return true;
}

bool AcknowledgementReceived()
{
    // Starting at 2 keeps both look-backs in range; an empty or two-byte reply skips the loop and
    // yields false.
    for (std::uint32_t i = 2; i < t_nResponse; ++i) {
        if (t_pResponse[i - 2] == 0x37 && t_pResponse[i - 1] == 0x20 && t_pResponse[i] == 0x00) {
            return true;
        }
    }
    return false;
}

} // namespace

std::int32_t RequiredGetFontSetting(const RequiredHost &host, FontSetting *setting)
{
    struct Row {
        std::uint32_t dwMask;
        std::uint16_t FontSetting::*pField;
        std::uint8_t bySetting;
        std::int32_t nProgress;
    };
    // The row order is the order of the requests on the line, which the benchmark compares byte
    // for byte with its exchange.
    static constexpr Row kRows[] = {
        {QUILLOR_VALID_SETTING111, &FontSetting::wSetting111, 111, 25},
        {QUILLOR_VALID_SETTING112, &FontSetting::wSetting112, 112, 50},
        {QUILLOR_VALID_SETTING8, &FontSetting::wSetting8, 8, 75},
        {QUILLOR_VALID_SETTING9, &FontSetting::wSetting9, 9, 100},
    };
    Report(host, 0);
    std::int32_t result = QUILLOR_OK;
    for (const Row &row : kRows) {
        if ((setting->dwValidMask & row.dwMask) != 0) {
            const std::uint8_t request[] = {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, row.bySetting};
            // A failed send skips the read, and a failed read skips the decoding. The error is
            // remembered, but the remaining rows are still tried, so some fields may be filled
            // although the result is an error.
            if (!SendCopy(host.table, request, sizeof request) || !Receive(host.table) ||
                !DecodeValue(row.bySetting, &(setting->*row.pField))) {
                result = QUILLOR_ERR_DEVICE;
            }
        }
        // Reported for rows that were not selected too, so the percentages are the same for any
        // mask.
        Report(host, row.nProgress);
    }
    return result;
}

std::int32_t RequiredSetFontSetting(const RequiredHost &host, const FontSetting &setting)
{
    struct Row {
        std::uint32_t dwMask;
        std::uint16_t FontSetting::*pField;
        std::uint8_t bySetting;
    };
    // Ascending by setting, unlike the read above; the expected command lists the items in this
    // order.
    static constexpr Row kRows[] = {
        {QUILLOR_VALID_SETTING8, &FontSetting::wSetting8, 8},
        {QUILLOR_VALID_SETTING9, &FontSetting::wSetting9, 9},
        {QUILLOR_VALID_SETTING111, &FontSetting::wSetting111, 111},
        {QUILLOR_VALID_SETTING112, &FontSetting::wSetting112, 112},
    };
    Report(host, 0);
    // The list, with room for four items.
    auto *items = static_cast<Item *>(std::malloc(4 * sizeof(Item)));
    if (items == nullptr) {
        return QUILLOR_ERR_NO_MEMORY;
    }
    std::uint32_t count = 0;
    for (const Row &row : kRows) {
        if ((setting.dwValidMask & row.dwMask) != 0) {
            items[count++] = {row.bySetting, setting.*row.pField};
        }
    }
    // Six bytes of head and three per item. All four items give 18 bytes and a parameter length of
    // 13, which counts the bytes behind the length field: the 05 and the 12 item bytes.
    const std::uint32_t length = 6 + 3 * count;
    auto *command = static_cast<std::uint8_t *>(std::malloc(length));
    if (command == nullptr) {
        std::free(items);
        return QUILLOR_ERR_NO_MEMORY;
    }
    const std::uint32_t parameterLength = 3 * count + 1;
    command[0] = 0x1D;
    command[1] = 0x28;
    command[2] = 0x45;
    command[3] = static_cast<std::uint8_t>(parameterLength & 0xFF);
    command[4] = static_cast<std::uint8_t>(parameterLength >> 8);
    command[5] = 0x05;
    for (std::uint32_t i = 0; i < count; ++i) {
        command[6 + 3 * i] = items[i].bySetting;
        command[7 + 3 * i] = static_cast<std::uint8_t>(items[i].wValue & 0xFF);
        command[8 + 3 * i] = static_cast<std::uint8_t>(items[i].wValue >> 8);
    }

    // The result stays an error until the last command has been accepted; each step runs only if
    // the one before it succeeded.
    std::int32_t result = QUILLOR_ERR_DEVICE;
    if (SendCopy(host.table, kInitialize, sizeof kInitialize)) {
        Report(host, 10);
        if (SendCopy(host.table, kEnter, sizeof kEnter) && Receive(host.table) &&
            AcknowledgementReceived()) {
            Report(host, 30);
            // This command already has a heap block of its own, so it is written directly;
            // SendCopy would add an allocation.
            if (Write(host.table, command, length)) {
                Report(host, 80);
                if (SendCopy(host.table, kLeave, sizeof kLeave)) {
                    Report(host, 100);
                    result = QUILLOR_OK;
                }
            }
        }
    }
    // Reached on failure too, so a host sees 100 in either case, and twice after a success.
    Report(host, 100);
    std::free(command);
    std::free(items);
    return result;
}

std::int32_t RequiredTestPrint(const RequiredHost &host, const TestPrintOptions &options)
{
    static constexpr std::uint8_t kFontA[] = {0x1B, 0x4D, 0x30};
    static constexpr std::uint8_t kFontB[] = {0x1B, 0x4D, 0x31};
    const PortTable &table = host.table;
    Report(host, 0);
    if (!SendCopy(table, kInitialize, sizeof kInitialize)) {
        return QUILLOR_ERR_DEVICE;
    }
    Report(host, 10);
    if (!SendCopy(table, kCancelKanji, sizeof kCancelKanji)) {
        return QUILLOR_ERR_DEVICE;
    }
    Report(host, 20);
    // Three bytes select the font and the shared chart follows in the same block, so font and
    // chart go out as one write of 531 bytes.
    if (options.bFontA != 0 && !SendCopy(table, kFontA, sizeof kFontA, kChart.data(), kChartSize)) {
        return QUILLOR_ERR_DEVICE;
    }
    Report(host, 50);
    if (options.bFontB != 0) {
        // The line feed only separates two charts, and it is written from static storage without a
        // block.
        if (options.bFontA != 0 && !Write(table, &kLineFeed, 1)) {
            return QUILLOR_ERR_DEVICE;
        }
        if (!SendCopy(table, kFontB, sizeof kFontB, kChart.data(), kChartSize)) {
            return QUILLOR_ERR_DEVICE;
        }
    }
    Report(host, 90);
    if (!SendCopy(table, kCut, sizeof kCut) || !SendCopy(table, kInitialize, sizeof kInitialize)) {
        return QUILLOR_ERR_DEVICE;
    }
    Report(host, 100);
    return QUILLOR_OK;
}

void RequiredReleaseReply()
{
    // Resetting the pointer lets this be called repeatedly, or before another Receive, as free
    // accepts null. Only the calling thread's reply is released.
    std::free(t_pResponse);
    t_pResponse = nullptr;
    t_nResponse = 0;
}

} // namespace quillor::bench
