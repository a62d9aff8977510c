// A port that answers at once, as a printer on an infinitely fast line would:
// every write is taken whole, a value request or the enter command stages the
// printer's reply, and the next read delivers it in one chunk.
//
// The port functions get no context, so the printer behind them is one per
// thread.
#pragma once

#include <cstdint>

#include "Quillor.h"

namespace quillor::bench {

struct PortCounts {
    std::uint64_t nPrepares = 0;
    std::uint64_t nWrites = 0;
    std::uint64_t nReads = 0;
    std::uint64_t nBytesOut = 0; // accepted by writes
    std::uint64_t nBytesIn = 0;  // delivered by reads
};

// The values that the printer holds, and their replies.
struct PrinterValue {
    std::uint8_t bySetting;
    std::uint16_t wValue;
};
inline constexpr PrinterValue kPrinterValues[] = {{111, 1}, {112, 2}, {8, 3}, {9, 4}};

// A table bound to this thread's printer.
PortTable InMemoryPortTable() noexcept;

// The calls and bytes of this thread's port since the last reset.
void ResetPortCounts() noexcept;
PortCounts GetPortCounts() noexcept;

// While recording, the port keeps a copy of every write, up to a fixed room,
// so that a run can be compared with the expected bytes without the port
// allocating.
struct WriteLog {
    static constexpr std::uint32_t kMaxWrites = 32;
    static constexpr std::uint32_t kMaxBytes = 4096;
    std::uint32_t nWrites = 0;
    std::uint32_t anLength[kMaxWrites] = {};
    std::uint32_t nBytes = 0;
    std::uint8_t abyBytes[kMaxBytes] = {};
    bool bOverflow = false;
};
void StartRecording() noexcept;
const WriteLog &StopRecording() noexcept;

} // namespace quillor::bench
