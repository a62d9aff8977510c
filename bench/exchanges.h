// The exchanges of the benchmarked operations as precomputed data: every
// command's bytes in the order the printer receives them, and where a reply
// is read. The floor replays them; the library's runs are checked against
// them.
#pragma once

#include <cstdint>
#include <vector>

#include "Quillor.h"

namespace quillor::bench {

struct Step {
    bool bRead;                // true: read one reply; false: send pData
    const std::uint8_t *pData; // the command's bytes
    std::uint32_t nLength;
};

struct Exchange {
    std::vector<std::uint8_t> bytes; // every command, back to back
    std::vector<Step> steps;
    std::uint32_t nWrites = 0;
    std::uint32_t nReads = 0;
    std::uint32_t nBytesIn = 0; // of all replies
};

// GetFontSetting of all four values.
const Exchange &ReadAllExchange();
// SetFontSetting of kWriteAllRecord.
const Exchange &WriteAllExchange();
inline constexpr FontSetting kWriteAllRecord = {0x0003, 0x0004, 0x0001, 0x0002, QUILLOR_VALID_ALL};
// TestPrint of both fonts, or of neither.
const Exchange &PrintBothExchange();
const Exchange &PrintNeitherExchange();

} // namespace quillor::bench
