// The cut that ends a printout.
#pragma once

#include "commands/kolvex_cmd_base.h"

namespace quillor {

class CVornPartialCut final : public CKolvexCmdBase {
public:
    static constexpr std::uint32_t kCut = 170;

    static constexpr CmdSizeEntry kSizeTable[] = {{kCut, 4}, {0, 0}};

    ~CVornPartialCut() override;

    BuildCode Build(std::uint32_t id, std::uint8_t *out, std::uint32_t *len) const override;

    using CKolvexCmdBase::GetCommandSize;
    std::uint32_t GetCommandSize(std::uint32_t id) const noexcept { return SizeOf(id); }

    // The size table's answer for id: the table has one row.
    static constexpr std::uint32_t SizeOf(std::uint32_t id)
    {
        return id == kSizeTable[0].nId ? kSizeTable[0].nLength : 0;
    }
};

} // namespace quillor
