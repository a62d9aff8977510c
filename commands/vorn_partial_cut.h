// The cut that ends a printout.
#pragma once

#include "commands/kolvex_cmd_base.h"

namespace quillor {

class CVornPartialCut final : public CKolvexCmdBase {
public:
    static constexpr std::uint32_t kCut = 170;

    BuildCode Build(std::uint32_t id, std::uint8_t *out, std::uint32_t *len) const override;
    // Build for a caller that has looked size = GetCommandSize(id) up already,
    // so that a command costs one search of the size table.
    BuildCode BuildSized(std::uint32_t id, std::uint32_t size, std::uint8_t *out,
                         std::uint32_t *len) const noexcept;

    using CKolvexCmdBase::GetCommandSize;
    std::uint32_t GetCommandSize(std::uint32_t id) const;

    static const CmdSizeEntry kSizeTable[];
};

} // namespace quillor
