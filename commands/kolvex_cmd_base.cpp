#include "commands/kolvex_cmd_base.h"

#include <cstring>

namespace quillor {

std::uint32_t CKolvexCmdBase::GetCommandSize(std::uint32_t id, const CmdSizeEntry *table) const
{
    for (const CmdSizeEntry *row = table; row->nId != 0; ++row) {
        if (row->nId == id) {
            return row->nLength;
        }
    }
    return 0;
}

BuildCode CKolvexCmdBase::WriteCommand(std::uint32_t size, const std::uint8_t *bytes,
                                       std::uint8_t *out, std::uint32_t *len)
{
    // The capacity is checked before the size, so an unknown id is reported
    // as unsupported whatever the capacity.
    if (size > *len) {
        return kBuildBufferTooSmall;
    }
    if (size == 0 || bytes == nullptr) {
        return kBuildUnsupported;
    }
    std::memcpy(out, bytes, size);
    *len = size;
    return kBuildOk;
}

} // namespace quillor
