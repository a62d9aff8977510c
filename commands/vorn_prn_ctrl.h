// Print-control commands: the initialisation, font selections, print modes,
// user-defined character set and the cancel of Kanji mode.
#pragma once

#include "commands/kolvex_cmd_base.h"

namespace quillor {

class CVornPRNCtrl final : public CKolvexCmdBase {
public:
    static constexpr std::uint32_t kInitialize = 20;
    static constexpr std::uint32_t kSelectFontA = 22;
    static constexpr std::uint32_t kSelectFontB = 23;
    static constexpr std::uint32_t kCancelKanji = 30;

    // The ids of the size table, which are consecutive.
    static constexpr std::uint32_t kFirstId = 20;
    static constexpr std::uint32_t kIdCount = 11;

    static constexpr CmdSizeEntry kSizeTable[] = {
        {20, 11}, {21, 3}, {22, 3}, {23, 3}, {24, 3}, {25, 3},
        {26, 3},  {27, 6}, {28, 3}, {29, 3}, {30, 2}, {0, 0},
    };

    ~CVornPRNCtrl() override;

    BuildCode Build(std::uint32_t id, std::uint8_t *out, std::uint32_t *len) const override;

    using CKolvexCmdBase::GetCommandSize;
    std::uint32_t GetCommandSize(std::uint32_t id) const noexcept { return SizeOf(id); }

    // The size table's answer for id, by its place among the consecutive ids.
    static constexpr std::uint32_t SizeOf(std::uint32_t id)
    {
        const std::uint32_t index = id - kFirstId; // wraps for ids below the first
        return index < kIdCount ? kSizeTable[index].nLength : 0;
    }
};

} // namespace quillor
