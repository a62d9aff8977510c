#include "commands/vorn_prn_ctrl.h"

namespace quillor {
namespace {

// The direct lookup gives what a scan of the size table gives, for every id
// that a row could hold; the rows are the consecutive ids in order; no row is
// longer than the bytes it can hold.
constexpr bool LookupMatchesTable()
{
    for (std::uint32_t id = 0; id < 256; ++id) {
        if (CVornPRNCtrl::SizeOf(id) != ScanSizeTable(id, CVornPRNCtrl::kSizeTable)) {
            return false;
        }
    }
    for (std::uint32_t index = 0; index < CVornPRNCtrl::kIdCount; ++index) {
        if (CVornPRNCtrl::kSizeTable[index].nId != CVornPRNCtrl::kFirstId + index ||
            CVornPRNCtrl::kSizeTable[index].nLength > sizeof CVornPRNCtrl::kBytesById[index] ||
            CVornPRNCtrl::kSizeTable[index].nLength > kMaxCommandLength) {
            return false;
        }
    }
    return CVornPRNCtrl::kSizeTable[CVornPRNCtrl::kIdCount].nId == 0;
}
static_assert(LookupMatchesTable(), "the direct size lookup differs from the size table");

} // namespace

CVornPRNCtrl::~CVornPRNCtrl() = default;

} // namespace quillor
