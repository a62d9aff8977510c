#include "commands/vorn_partial_cut.h"

namespace quillor {
namespace {

// GS V "A" 0: feed to the cutting position and cut, with no extra feed.
constexpr std::uint8_t kCutBytes[] = {0x1D, 0x56, 0x41, 0x00};

static_assert(CVornPartialCut::kSizeTable[1].nId == 0 &&
                  CVornPartialCut::SizeOf(CVornPartialCut::kCut) == sizeof kCutBytes &&
                  CVornPartialCut::SizeOf(0) == 0,
              "the cut's size lookup differs from its size table");

} // namespace

CVornPartialCut::~CVornPartialCut() = default;

BuildCode CVornPartialCut::Build(std::uint32_t id, std::uint8_t *out, std::uint32_t *len) const
{
    // Unlike the other builders, id 0 is not refused here: it has no size and
    // is reported as unsupported.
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

} // namespace quillor
