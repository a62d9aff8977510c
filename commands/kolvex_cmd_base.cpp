/*
 * Puts builders made with new on the platform heap and answers size lookups by scanning the given
 * table.
 */
#include "commands/kolvex_cmd_base.h"

#include "platform/heap.h"

namespace quillor {

CKolvexCmdBase::~CKolvexCmdBase() = default;

std::uint32_t CKolvexCmdBase::GetCommandSize(std::uint32_t id, const CmdSizeEntry *table) const
{
    return ScanSizeTable(id, table);
}

// Because this is noexcept, a null result makes the new expression yield null without running a
// constructor.
void *CKolvexCmdBase::operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return platform::HeapAllocate(size);
}

void CKolvexCmdBase::operator delete(void *block) noexcept { platform::HeapRelease(block); }

void CKolvexCmdBase::operator delete(void *block, const std::nothrow_t &) noexcept
{
    platform::HeapRelease(block);
}

} // namespace quillor
