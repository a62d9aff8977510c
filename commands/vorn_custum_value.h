// The customized-value command family GS ( E: enter and leave user setting
// mode, request one setting's value, and set several values at once.
#pragma once

#include "commands/cust_value_list.h"
#include "commands/kolvex_cmd_base.h"

namespace quillor {

class CVornCustumValue final : public CKolvexCmdBase {
public:
    static constexpr std::uint32_t kEnterUserSettingMode = 40;
    static constexpr std::uint32_t kLeaveUserSettingMode = 41;
    // Its size is the header of the set-values command; it has no bytes.
    static constexpr std::uint32_t kSetValuesHeader = 42;
    static constexpr std::uint32_t kRequestSetting111 = 45;
    static constexpr std::uint32_t kRequestSetting112 = 46;
    static constexpr std::uint32_t kRequestSetting8 = 47;
    static constexpr std::uint32_t kRequestSetting9 = 48;

    // The most items one set-values command can carry: its parameter length
    // 3 * count + 1 must fit in two bytes.
    static constexpr std::uint32_t kMaxSetValuesItems = 21844;

    // The ids of the size table lie in this range.
    static constexpr std::uint32_t kFirstId = 40;
    static constexpr std::uint32_t kLastId = 197;

    static constexpr CmdSizeEntry kSizeTable[] = {
        {45, 7},  {46, 7},  {40, 8},  {41, 9},  {42, 6},  {47, 7},  {48, 7},  {60, 7},
        {61, 7},  {62, 7},  {63, 7},  {70, 7},  {71, 7},  {72, 7},  {73, 7},  {74, 7},
        {80, 7},  {85, 7},  {64, 7},  {190, 7}, {191, 7}, {192, 7}, {193, 7}, {194, 7},
        {195, 7}, {196, 7}, {197, 7}, {65, 7},  {66, 7},  {0, 0},
    };

    // Declared, so that its definition in the class's source is the one place
    // that holds the class's table of virtual functions (compiled without
    // RTTI, as all of the library is).
    ~CVornCustumValue() override;

    // Defined below, in this header, so that a caller that knows the id gets
    // the bytes without a call.
    [[gnu::always_inline]] BuildCode Build(std::uint32_t id, std::uint8_t *out,
                                           std::uint32_t *len) const override;

    using CKolvexCmdBase::GetCommandSize;
    std::uint32_t GetCommandSize(std::uint32_t id) const noexcept { return SizeOf(id); }

    // The size table's answer for id, from an index by id made of the table
    // when the library is compiled.
    static constexpr std::uint32_t SizeOf(std::uint32_t id);

    static constexpr std::uint8_t kFrame[] = {0x1D, 0x28, 0x45}; // GS ( E
    static constexpr std::uint8_t kFnSetValues = 5;
    static constexpr std::uint8_t kFnRequestValue = 6;
    // fn 1 "IN" and fn 2 "OUT".
    static constexpr std::uint8_t kEnterBytes[] = {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E};
    static constexpr std::uint8_t kLeaveBytes[] = {0x1D, 0x28, 0x45, 0x04, 0x00,
                                                   0x02, 0x4F, 0x55, 0x54};

    // Writes the set-values command for items, in list order. *len holds the
    // capacity on entry and 6 + 3 * count on success. The list never changes.
    BuildCode BuildSetValuesCommand(const CustValueList *items, std::uint8_t *out,
                                    std::uint32_t *len) const;
};

namespace detail {

constexpr std::uint32_t kCustValueIdCount =
    CVornCustumValue::kLastId - CVornCustumValue::kFirstId + 1;

// The setting number that each request id asks for.
struct CustValueRequest {
    std::uint32_t nId;
    std::uint8_t bySetting;
};

inline constexpr CustValueRequest kCustValueRequests[] = {
    {45, 111},  {46, 112},  {47, 8},    {48, 9},    {60, 3},    {61, 5},    {62, 6},
    {63, 97},   {64, 98},   {65, 117},  {66, 11},   {70, 101},  {71, 102},  {72, 103},
    {73, 104},  {74, 105},  {80, 100},  {85, 10},   {190, 119}, {191, 120}, {192, 121},
    {193, 122}, {194, 123}, {195, 124}, {196, 125}, {197, 126},
};

// By the place of each id from CVornCustumValue::kFirstId on: its size from
// the size table, and the setting number that it requests (0 for the ids
// that are no request; no request asks for 0). Made of the two tables when
// the library is compiled.
struct CustValueIndex {
    std::uint8_t abySize[kCustValueIdCount];
    std::uint8_t abySetting[kCustValueIdCount];
};

constexpr CustValueIndex MakeCustValueIndex()
{
    CustValueIndex index{};
    for (const CmdSizeEntry *row = CVornCustumValue::kSizeTable; row->nId != 0; ++row) {
        index.abySize[row->nId - CVornCustumValue::kFirstId] =
            static_cast<std::uint8_t>(row->nLength);
    }
    for (const CustValueRequest &request : kCustValueRequests) {
        index.abySetting[request.nId - CVornCustumValue::kFirstId] = request.bySetting;
    }
    return index;
}

inline constexpr CustValueIndex kCustValueIndex = MakeCustValueIndex();

} // namespace detail

constexpr std::uint32_t CVornCustumValue::SizeOf(std::uint32_t id)
{
    const std::uint32_t index = id - kFirstId; // wraps for ids below the first
    return index < detail::kCustValueIdCount ? detail::kCustValueIndex.abySize[index] : 0;
}

inline BuildCode CVornCustumValue::Build(std::uint32_t id, std::uint8_t *out,
                                         std::uint32_t *len) const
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
    } else if (size != 0 && detail::kCustValueIndex.abySetting[id - kFirstId] != 0) {
        request[0] = kFrame[0];
        request[1] = kFrame[1];
        request[2] = kFrame[2];
        request[3] = 0x02; // pL: fn and the setting number
        request[4] = 0x00; // pH
        request[5] = kFnRequestValue;
        request[6] = detail::kCustValueIndex.abySetting[id - kFirstId];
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

} // namespace quillor
