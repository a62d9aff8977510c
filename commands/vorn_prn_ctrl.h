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

    // The bytes of each id by its place from kFirstId on, as long as its
    // size; ids 21, 26 and 27 have a size but no bytes.
    static constexpr bool kHasBytes[kIdCount] = {true,  false, true, true, true, true,
                                                 false, false, true, true, true};
    static constexpr std::uint8_t kBytesById[kIdCount][11] = {
        // ESC S, GS T 0, ESC a 0, ESC ! 0: standard mode, start of line with
        // the print buffer cleared, left justification, print mode 0.
        {0x1B, 0x53, 0x1D, 0x54, 0x00, 0x1B, 0x61, 0x00, 0x1B, 0x21, 0x00},
        {},
        {0x1B, 0x4D, 0x30}, // ESC M "0": font A
        {0x1B, 0x4D, 0x31}, // ESC M "1": font B
        {0x1B, 0x21, 0x00}, // ESC ! 0: print mode 0
        {0x1B, 0x21, 0x01}, // ESC ! 1: print mode 1
        {},
        {},
        {0x1B, 0x25, 0x01}, // ESC % 1: user-defined character set
        {0x1B, 0x25, 0x00}, // ESC % 0: cancel it
        {0x1C, 0x2E},       // FS .: cancel Kanji character mode
    };

    // Declared, so that its definition in the class's source is the one place
    // that holds the class's table of virtual functions (compiled without
    // RTTI, as all of the library is).
    ~CVornPRNCtrl() override;

    // Written here, so that a caller that knows the id gets the bytes without
    // a call.
    [[gnu::always_inline]] BuildCode Build(std::uint32_t id, std::uint8_t *out,
                                           std::uint32_t *len) const override
    {
        if (id == 0 || out == nullptr || len == nullptr) {
            return kBuildBadArgument;
        }
        const std::uint32_t size = GetCommandSize(id);
        const BuildCode code = CheckRoom(size, size != 0 && kHasBytes[id - kFirstId], len);
        if (code != kBuildOk) {
            return code;
        }
        CopyCommand(out, kBytesById[id - kFirstId], size);
        *len = size;
        return kBuildOk;
    }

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
