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

    ~CVornCustumValue() override;

    BuildCode Build(std::uint32_t id, std::uint8_t *out, std::uint32_t *len) const override;

    using CKolvexCmdBase::GetCommandSize;
    std::uint32_t GetCommandSize(std::uint32_t id) const noexcept { return SizeOf(id); }

    // The size table's answer for id, from an index by id made of the table
    // when the library is compiled.
    static constexpr std::uint32_t SizeOf(std::uint32_t id);

    // Writes the set-values command for items, in list order. *len holds the
    // capacity on entry and 6 + 3 * count on success. The list never changes.
    BuildCode BuildSetValuesCommand(const CustValueList *items, std::uint8_t *out,
                                    std::uint32_t *len) const;
};

namespace detail {

// The size of each id from CVornCustumValue::kFirstId on, by its place.
struct CustValueSizeIndex {
    std::uint8_t abySize[CVornCustumValue::kLastId - CVornCustumValue::kFirstId + 1];
};

constexpr CustValueSizeIndex MakeCustValueSizeIndex()
{
    CustValueSizeIndex index{};
    for (const CmdSizeEntry *row = CVornCustumValue::kSizeTable; row->nId != 0; ++row) {
        index.abySize[row->nId - CVornCustumValue::kFirstId] =
            static_cast<std::uint8_t>(row->nLength);
    }
    return index;
}

inline constexpr CustValueSizeIndex kCustValueSizeById = MakeCustValueSizeIndex();

} // namespace detail

constexpr std::uint32_t CVornCustumValue::SizeOf(std::uint32_t id)
{
    const std::uint32_t index = id - kFirstId; // wraps for ids below the first
    return index < sizeof detail::kCustValueSizeById.abySize
               ? detail::kCustValueSizeById.abySize[index]
               : 0;
}

} // namespace quillor
