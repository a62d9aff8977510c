#include "commands/vorn_prn_ctrl.h"

namespace quillor {
namespace {

// The bytes of each id from kFirstId on, by its place; null for ids 21, 26 and
// 27, which have a size but no bytes.
constexpr std::uint8_t kInitializeBytes[] = {
    // ESC S, GS T 0, ESC a 0, ESC ! 0: standard mode, start of line with the
    // print buffer cleared, left justification, print mode 0.
    0x1B, 0x53, 0x1D, 0x54, 0x00, 0x1B, 0x61, 0x00, 0x1B, 0x21, 0x00};
constexpr std::uint8_t kFontABytes[] = {0x1B, 0x4D, 0x30};              // ESC M "0": font A
constexpr std::uint8_t kFontBBytes[] = {0x1B, 0x4D, 0x31};              // ESC M "1": font B
constexpr std::uint8_t kPrintMode0Bytes[] = {0x1B, 0x21, 0x00};         // ESC ! 0: print mode 0
constexpr std::uint8_t kPrintMode1Bytes[] = {0x1B, 0x21, 0x01};         // ESC ! 1: print mode 1
constexpr std::uint8_t kUserCharactersBytes[] = {0x1B, 0x25, 0x01};     // ESC % 1: user-defined set
constexpr std::uint8_t kStandardCharactersBytes[] = {0x1B, 0x25, 0x00}; // ESC % 0: cancel it
constexpr std::uint8_t kCancelKanjiBytes[] = {0x1C, 0x2E}; // FS .: cancel Kanji character mode

struct CommandBytes {
    const std::uint8_t *pBytes;
    std::uint32_t nLength;
};

constexpr CommandBytes kBytesById[CVornPRNCtrl::kIdCount] = {
    {kInitializeBytes, sizeof kInitializeBytes},
    {nullptr, 0},
    {kFontABytes, sizeof kFontABytes},
    {kFontBBytes, sizeof kFontBBytes},
    {kPrintMode0Bytes, sizeof kPrintMode0Bytes},
    {kPrintMode1Bytes, sizeof kPrintMode1Bytes},
    {nullptr, 0},
    {nullptr, 0},
    {kUserCharactersBytes, sizeof kUserCharactersBytes},
    {kStandardCharactersBytes, sizeof kStandardCharactersBytes},
    {kCancelKanjiBytes, sizeof kCancelKanjiBytes},
};

// The direct lookup gives what a scan of the size table gives, for every id
// that a row could hold, and every byte row is as long as its size.
constexpr bool LookupMatchesTable()
{
    for (std::uint32_t id = 0; id < 256; ++id) {
        if (CVornPRNCtrl::SizeOf(id) != ScanSizeTable(id, CVornPRNCtrl::kSizeTable)) {
            return false;
        }
    }
    for (std::uint32_t index = 0; index < CVornPRNCtrl::kIdCount; ++index) {
        const std::uint32_t size = CVornPRNCtrl::kSizeTable[index].nLength;
        if (CVornPRNCtrl::kSizeTable[index].nId != CVornPRNCtrl::kFirstId + index ||
            size > kMaxCommandLength ||
            (kBytesById[index].pBytes != nullptr && kBytesById[index].nLength != size)) {
            return false;
        }
    }
    return true;
}
static_assert(LookupMatchesTable(), "the direct size lookup differs from the size table");

} // namespace

CVornPRNCtrl::~CVornPRNCtrl() = default;

BuildCode CVornPRNCtrl::Build(std::uint32_t id, std::uint8_t *out, std::uint32_t *len) const
{
    if (id == 0 || out == nullptr || len == nullptr) {
        return kBuildBadArgument;
    }
    const std::uint32_t size = GetCommandSize(id);
    const std::uint8_t *bytes = size != 0 ? kBytesById[id - kFirstId].pBytes : nullptr;
    const BuildCode code = CheckRoom(size, bytes != nullptr, len);
    if (code != kBuildOk) {
        return code;
    }
    CopyCommand(out, bytes, size);
    *len = size;
    return kBuildOk;
}

} // namespace quillor
