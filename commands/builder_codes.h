// Results of the command builders and reply parsers. 0 is success; the engine
// turns every other code into an API result with MapBuildResult.
#pragma once

#include <cstdint>

namespace quillor {

using BuildCode = std::int32_t;

inline constexpr BuildCode kBuildOk = 0;
inline constexpr BuildCode kBuildBadArgument = 1;     // id 0, null buffer or length, no items
inline constexpr BuildCode kBuildNoMemory = 2;        // no builder allocates; kept for its result
inline constexpr BuildCode kBuildBufferTooSmall = 3;  // capacity below the command's size
inline constexpr BuildCode kBuildUnsupported = 4;     // id without a row, or a row without bytes
inline constexpr BuildCode kBuildReserved5 = 5;       // reserved: no builder returns it
inline constexpr BuildCode kBuildMalformedReply = 6;  // the printer's reply cannot be decoded
inline constexpr BuildCode kBuildReserved7 = 7;       // reserved: no builder returns it
inline constexpr BuildCode kBuildTooManyItems = 8;    // more items than one command can carry
inline constexpr BuildCode kBuildSettingMismatch = 9; // the reply is for another setting

} // namespace quillor
