/*
 * Recognises printer replies inside a raw byte array that may hold other bytes before or behind
 * them. GetCustValueFromResponse checks the setting of the item that ParseCustValueResponse
 * narrows to 16 bits, and that in turn rests on ParseResponseRecord, which finds the header and
 * reads two digit fields. Each layer hands a failure code up unchanged and writes its output only
 * after its checks have passed. CheckEnterModeResponse stands apart and just scans for three fixed
 * bytes.
 */
#include "reply/cust_value_reply.h"

namespace quillor {
namespace {

constexpr std::uint8_t kAckBytes[] = {0x37, 0x20, 0x00};
constexpr std::uint8_t kValueHeaderBytes[] = {0x37, 0x27};
constexpr ResponseHeader kValueHeader = {2, kValueHeaderBytes};
constexpr std::uint8_t kSeparator = 0x1F;
constexpr std::uint8_t kTerminator = 0x00;
constexpr std::uint32_t kMaxSetting = 0xFF;
constexpr std::uint32_t kMaxValue = 0xFFFF;

bool HeaderEndsAt(const ResponseHeader &header, const std::uint8_t *bytes, std::int32_t end)
{
    // With a header of 2 bytes and end 1, start is 0. The caller begins at nHeaderLen - 1, so
    // start is not negative.
    const std::int32_t start = end - header.nHeaderLen + 1;
    for (std::int32_t k = 0; k < header.nHeaderLen; ++k) {
        if (bytes[start + k] != header.pHeader[k]) {
            return false;
        }
    }
    return true;
}

// The largest number whose tenfold plus any digit still fits in 32 bits.
constexpr std::uint32_t kLastSafeTenth = 429496728u;

// ParseDecimal's rules, written here so that the record's two fields are read
// without a call: digits from *position on, saturating at 0xFFFFFFFF.
[[gnu::always_inline]] inline std::uint32_t
DecodeDigits(const std::uint8_t *bytes, std::int32_t count, std::int32_t *position) noexcept
{
    std::int32_t i = *position;
    if (i < 0) {
        return 0;
    }
    std::uint32_t value = 0;
    for (; i < count; ++i) {
        // A byte below 0x30 wraps to a huge unsigned number, so the one test against 9 rejects
        // bytes on both sides of the digits.
        const std::uint32_t digit = static_cast<std::uint32_t>(bytes[i]) - 0x30u;
        if (digit > 9) {
            break;
        }
        if (value <= kLastSafeTenth) {
            value = value * 10 + digit;
        } else {
            // 4294967295 is 429496729 tenfold plus 5: only that tenth takes
            // another digit, and only up to 5; all else saturates.
            value = value == kLastSafeTenth + 1 && digit <= 5 ? value * 10 + digit : UINT32_MAX;
        }
    }
    *position = i;
    return value;
}

// Reads one number at *position, which must be followed by the byte after.
[[gnu::always_inline]] inline bool ReadField(const std::uint8_t *bytes, std::int32_t count,
                                             std::int32_t *position, std::uint8_t after,
                                             std::uint32_t *number)
{
    const std::int32_t start = *position;
    *number = DecodeDigits(bytes, count, position);
    // An unmoved position means no digit at all. The bounds test must come before the read, since
    // digits may run up to the end of the array.
    return *position != start && *position < count && bytes[*position] == after;
}

} // namespace

bool CheckEnterModeResponse(const std::uint8_t *bytes, std::int32_t count) noexcept
{
    if (bytes == nullptr || count < 3) {
        return false;
    }
    // i is the last byte of a candidate, so i - 2 is never negative.
    for (std::int32_t i = 2; i < count; ++i) {
        if (bytes[i] == kAckBytes[2] && bytes[i - 2] == kAckBytes[0] &&
            bytes[i - 1] == kAckBytes[1]) {
            return true;
        }
    }
    return false;
}

std::uint32_t ParseDecimal(const std::uint8_t *bytes, std::int32_t count,
                           std::int32_t *position) noexcept
{
    return DecodeDigits(bytes, count, position);
}

BuildCode ParseResponseRecord(const ResponseHeader *header, const std::uint8_t *bytes,
                              std::int32_t count, ResponseRecord *record) noexcept
{
    if (bytes == nullptr || count == 0 || header == nullptr || record == nullptr) {
        return kBuildBadArgument;
    }
    if (count < header->nHeaderLen) {
        return kBuildMalformedReply;
    }
    if (header->nHeaderLen <= 1 || header->pHeader == nullptr) {
        return kBuildUnsupported;
    }
    // end is the place of the header's last byte, so the search starts at the earliest one where
    // the whole header fits.
    std::int32_t end = header->nHeaderLen - 1;
    while (end < count && !HeaderEndsAt(*header, bytes, end)) {
        ++end;
    }
    if (end >= count) {
        return kBuildMalformedReply;
    }
    // Only the first header is parsed: a malformed record behind it fails the
    // reply even if a good one follows.
    std::int32_t position = end + 1;
    // For 37 27 31 31 31 1F 33 00 position starts at 2, setting becomes 111 and position stops at
    // the 1F at index 5.
    std::uint32_t setting = 0;
    if (!ReadField(bytes, count, &position, kSeparator, &setting) || setting > kMaxSetting) {
        return kBuildMalformedReply;
    }
    // Steps over the separator, so that the value's digits are read from index 6 in that example
    // and end at the 00.
    ++position;
    std::uint32_t value = 0;
    if (!ReadField(bytes, count, &position, kTerminator, &value)) {
        return kBuildMalformedReply;
    }
    record->bySetting = static_cast<std::uint8_t>(setting);
    record->dwValue = value;
    return kBuildOk;
}

BuildCode ParseCustValueResponse(const std::uint8_t *bytes, std::int32_t count,
                                 CustValueItem *item) noexcept
{
    if (item == nullptr) {
        return kBuildBadArgument;
    }
    ResponseRecord record{};
    const BuildCode code = ParseResponseRecord(&kValueHeader, bytes, count, &record);
    if (code != kBuildOk) {
        return code;
    }
    // The record carries 32 bits: 65535 passes and 65536 is refused, as is an overflowed number,
    // which arrives as 0xFFFFFFFF. Without this the cast below would turn 65536 into 0.
    if (record.dwValue > kMaxValue) {
        return kBuildMalformedReply;
    }
    item->bySetting = record.bySetting;
    item->wValue = static_cast<std::uint16_t>(record.dwValue);
    return kBuildOk;
}

BuildCode GetCustValueFromResponse(const std::uint8_t *bytes, std::int32_t count,
                                   std::uint8_t expectedSetting, std::uint16_t *value) noexcept
{
    if (bytes == nullptr || count == 0 || value == nullptr) {
        return kBuildBadArgument;
    }
    CustValueItem item{};
    const BuildCode code = ParseCustValueResponse(bytes, count, &item);
    if (code != kBuildOk) {
        return code;
    }
    if (item.bySetting != expectedSetting) {
        return kBuildSettingMismatch;
    }
    *value = item.wValue;
    return kBuildOk;
}

} // namespace quillor
