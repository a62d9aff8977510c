// One customized setting with its value: 3 bytes, exactly as the set-values
// command carries them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillor {

#pragma pack(push, 1)
struct CustValueItem {
    std::uint8_t bySetting;
    std::uint16_t wValue; // low byte first on the wire
};
#pragma pack(pop)

static_assert(sizeof(CustValueItem) == 3, "CustValueItem is 3 packed bytes");
static_assert(offsetof(CustValueItem, bySetting) == 0, "bySetting first");
static_assert(offsetof(CustValueItem, wValue) == 1, "wValue behind it, without a gap");

// The bytes that one item takes in a command.
inline constexpr std::uint32_t kCustValueItemSize = sizeof(CustValueItem);

} // namespace quillor
