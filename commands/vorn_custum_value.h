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

    BuildCode Build(std::uint32_t id, std::uint8_t *out, std::uint32_t *len) const override;
    // Build for a caller that has looked size = GetCommandSize(id) up already,
    // so that a command costs one search of the size table.
    BuildCode BuildSized(std::uint32_t id, std::uint32_t size, std::uint8_t *out,
                         std::uint32_t *len) const noexcept;

    using CKolvexCmdBase::GetCommandSize;
    std::uint32_t GetCommandSize(std::uint32_t id) const;

    // Writes the set-values command for items, in list order. *len holds the
    // capacity on entry and 6 + 3 * count on success. The list never changes.
    BuildCode BuildSetValuesCommand(const CustValueList *items, std::uint8_t *out,
                                    std::uint32_t *len) const;

    static const CmdSizeEntry kSizeTable[];
};

} // namespace quillor
