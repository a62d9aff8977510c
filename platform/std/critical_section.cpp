#include "platform/critical_section.h"

#include <new>

#include <pthread.h>

namespace quillor::platform {

// A POSIX mutex rather than std::mutex: its error path would tie the library
// to the C++ runtime, and a process-private default mutex cannot fail to lock
// when used as the engine uses it.
static_assert(sizeof(pthread_mutex_t) <= CriticalSection::kStorageSize);
static_assert(alignof(pthread_mutex_t) <= CriticalSection::kStorageAlign);

static pthread_mutex_t *Native(unsigned char *storage) noexcept
{
    return std::launder(reinterpret_cast<pthread_mutex_t *>(storage));
}

CriticalSection::CriticalSection() noexcept
{
    pthread_mutex_init(new (m_storage) pthread_mutex_t, nullptr);
}

CriticalSection::~CriticalSection() { pthread_mutex_destroy(Native(m_storage)); }

void CriticalSection::Enter() noexcept { pthread_mutex_lock(Native(m_storage)); }

void CriticalSection::Leave() noexcept { pthread_mutex_unlock(Native(m_storage)); }

} // namespace quillor::platform
