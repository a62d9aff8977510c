#include "commands/vorn_custum_value.h"

namespace quillor {
namespace {

// The index by id gives what a scan of the size table gives for every id that
// a row could hold; every request and both mode commands have a row of their
// length; no row is longer than a command can be.
constexpr bool IndexMatchesTables()
{
    for (std::uint32_t id = 0; id < 256; ++id) {
        const std::uint32_t size = ScanSizeTable(id, CVornCustumValue::kSizeTable);
        if (CVornCustumValue::SizeOf(id) != size || size > kMaxCommandLength) {
            return false;
        }
    }
    for (const detail::CustValueRequest &request : detail::kCustValueRequests) {
        if (request.bySetting == 0 || CVornCustumValue::SizeOf(request.nId) != 7) {
            return false;
        }
    }
    return CVornCustumValue::SizeOf(CVornCustumValue::kEnterUserSettingMode) ==
               sizeof CVornCustumValue::kEnterBytes &&
           CVornCustumValue::SizeOf(CVornCustumValue::kLeaveUserSettingMode) ==
               sizeof CVornCustumValue::kLeaveBytes;
}
static_assert(IndexMatchesTables(), "the index by id differs from the tables");

} // namespace

CVornCustumValue::~CVornCustumValue() = default;

BuildCode CVornCustumValue::BuildSetValuesCommand(const CustValueList *items, std::uint8_t *out,
                                                  std::uint32_t *len) const
{
    if (items == nullptr || out == nullptr || len == nullptr) {
        return kBuildBadArgument;
    }
    const std::uint32_t count = items->Count();
    if (count == 0) {
        return kBuildBadArgument;
    }
    if (count > kMaxSetValuesItems) {
        return kBuildTooManyItems;
    }
    const std::uint32_t total = GetCommandSize(kSetValuesHeader) + kCustValueItemSize * count;
    if (total > *len) {
        return kBuildBufferTooSmall;
    }
    const std::uint32_t parameterLength = kCustValueItemSize * count + 1;
    out[0] = kFrame[0];
    out[1] = kFrame[1];
    out[2] = kFrame[2];
    out[3] = static_cast<std::uint8_t>(parameterLength & 0xFF);
    out[4] = static_cast<std::uint8_t>(parameterLength >> 8);
    out[5] = kFnSetValues;
    std::uint8_t *cursor = out + 6;
    for (std::uint32_t i = 0; i < count; ++i) {
        const CustValueItem &item = items->At(i);
        *cursor++ = item.bySetting;
        *cursor++ = static_cast<std::uint8_t>(item.wValue & 0xFF);
        *cursor++ = static_cast<std::uint8_t>(item.wValue >> 8);
    }
    *len = total;
    return kBuildOk;
}

} // namespace quillor
