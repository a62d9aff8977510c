#include "commands/vorn_custum_value.h"

namespace quillor {
namespace {

constexpr std::uint8_t kFrame[] = {0x1D, 0x28, 0x45}; // GS ( E
constexpr std::uint8_t kFnSetValues = 5;
constexpr std::uint8_t kFnRequestValue = 6;

// fn 1 "IN" and fn 2 "OUT".
constexpr std::uint8_t kEnterBytes[] = {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E};
constexpr std::uint8_t kLeaveBytes[] = {0x1D, 0x28, 0x45, 0x04, 0x00, 0x02, 0x4F, 0x55, 0x54};

struct RequestRow {
    std::uint32_t nId;
    std::uint8_t bySetting;
};

constexpr RequestRow kRequests[] = {
    {45, 111},  {46, 112},  {47, 8},    {48, 9},    {60, 3},    {61, 5},    {62, 6},
    {63, 97},   {64, 98},   {65, 117},  {66, 11},   {70, 101},  {71, 102},  {72, 103},
    {73, 104},  {74, 105},  {80, 100},  {85, 10},   {190, 119}, {191, 120}, {192, 121},
    {193, 122}, {194, 123}, {195, 124}, {196, 125}, {197, 126},
};

// The setting number that each request id asks for, by its place from
// kFirstId on; 0 for the ids that are no request (no request asks for 0).
struct RequestIndex {
    std::uint8_t abySetting[CVornCustumValue::kLastId - CVornCustumValue::kFirstId + 1];
};

constexpr RequestIndex MakeRequestIndex()
{
    RequestIndex index{};
    for (const RequestRow &row : kRequests) {
        index.abySetting[row.nId - CVornCustumValue::kFirstId] = row.bySetting;
    }
    return index;
}

constexpr RequestIndex kSettingById = MakeRequestIndex();

// The index by id gives what a scan of the size table gives for every id that
// a row could hold; every request and both mode commands have a row; no row is
// longer than a command can be.
constexpr bool IndexesMatchTables()
{
    for (std::uint32_t id = 0; id < 256; ++id) {
        const std::uint32_t size = ScanSizeTable(id, CVornCustumValue::kSizeTable);
        if (CVornCustumValue::SizeOf(id) != size || size > kMaxCommandLength) {
            return false;
        }
    }
    for (const RequestRow &row : kRequests) {
        if (row.bySetting == 0 || CVornCustumValue::SizeOf(row.nId) != 7) {
            return false;
        }
    }
    return CVornCustumValue::SizeOf(CVornCustumValue::kEnterUserSettingMode) ==
               sizeof kEnterBytes &&
           CVornCustumValue::SizeOf(CVornCustumValue::kLeaveUserSettingMode) == sizeof kLeaveBytes;
}
static_assert(IndexesMatchTables(), "the indexes by id differ from the tables");

} // namespace

CVornCustumValue::~CVornCustumValue() = default;

BuildCode CVornCustumValue::Build(std::uint32_t id, std::uint8_t *out, std::uint32_t *len) const
{
    if (id == 0 || out == nullptr || len == nullptr) {
        return kBuildBadArgument;
    }
    const std::uint32_t size = GetCommandSize(id);
    const std::uint8_t *bytes = nullptr;
    std::uint8_t request[7];
    if (id == kEnterUserSettingMode) {
        bytes = kEnterBytes;
    } else if (id == kLeaveUserSettingMode) {
        bytes = kLeaveBytes;
    } else if (size != 0 && kSettingById.abySetting[id - kFirstId] != 0) {
        request[0] = kFrame[0];
        request[1] = kFrame[1];
        request[2] = kFrame[2];
        request[3] = 0x02; // pL: fn and the setting number
        request[4] = 0x00; // pH
        request[5] = kFnRequestValue;
        request[6] = kSettingById.abySetting[id - kFirstId];
        bytes = request;
    }
    const BuildCode code = CheckRoom(size, bytes != nullptr, len);
    if (code != kBuildOk) {
        return code;
    }
    CopyCommand(out, bytes, size);
    *len = size;
    return kBuildOk;
}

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
