// The cut that ends a printout.
#pragma once

#include "commands/kolvex_cmd_base.h"

namespace quillor {

class CVornPartialCut final : public CKolvexCmdBase {
public:
    static constexpr std::uint32_t kCut = 170;

    static constexpr CmdSizeEntry kSizeTable[] = {{kCut, 4}, {0, 0}};

    // GS V "A" 0: feed to the cutting position and cut, with no extra feed.
    static constexpr std::uint8_t kCutBytes[] = {0x1D, 0x56, 0x41, 0x00};

    // Declared, so that its definition in the class's source is the one place
    // that holds the class's table of virtual functions (compiled without
    // RTTI, as all of the library is).
    ~CVornPartialCut() override;

    // Written here, so that a caller that knows the id gets the bytes without
    // a call.
    [[gnu::always_inline]] BuildCode Build(std::uint32_t id, std::uint8_t *out,
                                           std::uint32_t *len) const override
    {
        // Unlike the other builders, id 0 is not refused here: it has no size
        // and is reported as unsupported.
        if (out == nullptr || len == nullptr) {
            return kBuildBadArgument;
        }
        const std::uint32_t size = GetCommandSize(id);
        const BuildCode code = CheckRoom(size, size != 0, len);
        if (code != kBuildOk) {
            return code;
        }
        CopyCommand(out, kCutBytes, size);
        *len = size;
        return kBuildOk;
    }

    using CKolvexCmdBase::GetCommandSize;
    std::uint32_t GetCommandSize(std::uint32_t id) const noexcept { return SizeOf(id); }

    // The size table's answer for id: the table has one row.
    static constexpr std::uint32_t SizeOf(std::uint32_t id)
    {
        return id == kSizeTable[0].nId ? kSizeTable[0].nLength : 0;
    }
};

} // namespace quillor
