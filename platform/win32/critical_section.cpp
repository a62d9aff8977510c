/*
 * Keeps a Win32 CRITICAL_SECTION inside the object's own byte storage, from construction until the
 * destructor deletes it.
 */
#include "platform/critical_section.h"

#include <new>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace quillor::platform {

static_assert(sizeof(CRITICAL_SECTION) <= CriticalSection::kStorageSize);
static_assert(alignof(CRITICAL_SECTION) <= CriticalSection::kStorageAlign);

static CRITICAL_SECTION *Native(unsigned char *storage) noexcept
{
    // The bytes hold an object created by placement new, so launder is needed to reach it through
    // the storage pointer.
    return std::launder(reinterpret_cast<CRITICAL_SECTION *>(storage));
}

CriticalSection::CriticalSection() noexcept
{
    InitializeCriticalSection(new (m_storage) CRITICAL_SECTION);
}

CriticalSection::~CriticalSection() { DeleteCriticalSection(Native(m_storage)); }

void CriticalSection::Enter() noexcept { EnterCriticalSection(Native(m_storage)); }

void CriticalSection::Leave() noexcept { LeaveCriticalSection(Native(m_storage)); }

} // namespace quillor::platform
