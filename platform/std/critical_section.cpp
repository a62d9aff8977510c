#include "platform/critical_section.h"

#include <mutex>
#include <new>

namespace quillor::platform {

static_assert(sizeof(std::mutex) <= CriticalSection::kStorageSize);
static_assert(alignof(std::mutex) <= CriticalSection::kStorageAlign);

static std::mutex *Native(unsigned char *storage) noexcept
{
    return std::launder(reinterpret_cast<std::mutex *>(storage));
}

CriticalSection::CriticalSection() noexcept { new (m_storage) std::mutex; }

CriticalSection::~CriticalSection() { Native(m_storage)->~mutex(); }

void CriticalSection::Enter() noexcept { Native(m_storage)->lock(); }

void CriticalSection::Leave() noexcept { Native(m_storage)->unlock(); }

} // namespace quillor::platform
