// Recognition and decoding of the printer's replies to the customized-value
// commands: the acknowledgement of user setting mode (37 20 00) and the value
// reply 37 27 <setting digits> 1F <value digits> 00. Plain functions over a
// byte array and its count; none reads outside the count.
#pragma once

#include <cstdint>

#include "commands/builder_codes.h"
#include "commands/cust_value_item.h"

namespace quillor {

// The header that ParseResponseRecord searches for.
struct ResponseHeader {
    std::int32_t nHeaderLen;
    const std::uint8_t *pHeader;
};

// What ParseResponseRecord extracts.
struct ResponseRecord {
    std::uint8_t bySetting;
    std::uint32_t dwValue;
};

// True when 37 20 00 occurs anywhere in the reply.
bool CheckEnterModeResponse(const std::uint8_t *bytes, std::int32_t count) noexcept;

// Reads the decimal digits at *position and moves *position behind them. A
// number beyond 32 bits saturates at 0xFFFFFFFF, so that no range check can
// mistake an overflowing number for a small one. No digit: 0, and *position
// unchanged.
std::uint32_t ParseDecimal(const std::uint8_t *bytes, std::int32_t count,
                           std::int32_t *position) noexcept;

// Finds the first occurrence of the header and parses the record behind it.
BuildCode ParseResponseRecord(const ResponseHeader *header, const std::uint8_t *bytes,
                              std::int32_t count, ResponseRecord *record) noexcept;

// Parses a value reply; the value must fit in 16 bits. Writes item only on
// success.
BuildCode ParseCustValueResponse(const std::uint8_t *bytes, std::int32_t count,
                                 CustValueItem *item) noexcept;

// Parses a value reply for the expected setting; writes *value only on success.
BuildCode GetCustValueFromResponse(const std::uint8_t *bytes, std::int32_t count,
                                   std::uint8_t expectedSetting, std::uint16_t *value) noexcept;

} // namespace quillor
