#include "commands/vorn_prn_ctrl.h"

namespace quillor {
namespace {

struct CommandBytes {
    std::uint32_t nId;
    std::uint8_t abyBytes[11];
};

// Ids 21, 26 and 27 have a size but no bytes.
constexpr CommandBytes kCommands[] = {
    // ESC S, GS T 0, ESC a 0, ESC ! 0: standard mode, start of line with the
    // print buffer cleared, left justification, print mode 0.
    {20, {0x1B, 0x53, 0x1D, 0x54, 0x00, 0x1B, 0x61, 0x00, 0x1B, 0x21, 0x00}},
    {22, {0x1B, 0x4D, 0x30}}, // ESC M "0": font A
    {23, {0x1B, 0x4D, 0x31}}, // ESC M "1": font B
    {24, {0x1B, 0x21, 0x00}}, // ESC ! 0: print mode 0
    {25, {0x1B, 0x21, 0x01}}, // ESC ! 1: print mode 1
    {28, {0x1B, 0x25, 0x01}}, // ESC % 1: user-defined character set
    {29, {0x1B, 0x25, 0x00}}, // ESC % 0: cancel it
    {30, {0x1C, 0x2E}},       // FS .: cancel Kanji character mode
};

const std::uint8_t *BytesOf(std::uint32_t id)
{
    for (const CommandBytes &command : kCommands) {
        if (command.nId == id) {
            return command.abyBytes;
        }
    }
    return nullptr;
}

} // namespace

const CmdSizeEntry CVornPRNCtrl::kSizeTable[] = {
    {20, 11}, {21, 3}, {22, 3}, {23, 3}, {24, 3}, {25, 3},
    {26, 3},  {27, 6}, {28, 3}, {29, 3}, {30, 2}, {0, 0},
};

std::uint32_t CVornPRNCtrl::GetCommandSize(std::uint32_t id) const
{
    return CKolvexCmdBase::GetCommandSize(id, kSizeTable);
}

BuildCode CVornPRNCtrl::Build(std::uint32_t id, std::uint8_t *out, std::uint32_t *len) const
{
    return BuildSized(id, GetCommandSize(id), out, len);
}

BuildCode CVornPRNCtrl::BuildSized(std::uint32_t id, std::uint32_t size, std::uint8_t *out,
                                   std::uint32_t *len) const noexcept
{
    if (id == 0 || out == nullptr || len == nullptr) {
        return kBuildBadArgument;
    }
    return WriteCommand(size, BytesOf(id), out, len);
}

} // namespace quillor
