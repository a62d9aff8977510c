#include "commands/vorn_partial_cut.h"

namespace quillor {
namespace {

// GS V "A" 0: feed to the cutting position and cut, with no extra feed.
constexpr std::uint8_t kCutBytes[] = {0x1D, 0x56, 0x41, 0x00};

} // namespace

const CmdSizeEntry CVornPartialCut::kSizeTable[] = {{kCut, 4}, {0, 0}};

std::uint32_t CVornPartialCut::GetCommandSize(std::uint32_t id) const
{
    return CKolvexCmdBase::GetCommandSize(id, kSizeTable);
}

BuildCode CVornPartialCut::Build(std::uint32_t id, std::uint8_t *out, std::uint32_t *len) const
{
    return BuildSized(id, GetCommandSize(id), out, len);
}

BuildCode CVornPartialCut::BuildSized(std::uint32_t id, std::uint32_t size, std::uint8_t *out,
                                      std::uint32_t *len) const noexcept
{
    // Unlike the other builders, id 0 is not refused here: it has no size and
    // is reported as unsupported.
    if (out == nullptr || len == nullptr) {
        return kBuildBadArgument;
    }
    return WriteCommand(size, id == kCut ? kCutBytes : nullptr, out, len);
}

} // namespace quillor
