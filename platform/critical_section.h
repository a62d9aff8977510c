// The engine's callback lock: a Windows critical section on Windows, a
// standard mutex elsewhere. The native object lives in storage of fixed size
// so that no platform header reaches the engine.
#pragma once

#include <cstddef>

namespace quillor::platform {

class CriticalSection {
public:
    CriticalSection() noexcept;
    ~CriticalSection();
    CriticalSection(const CriticalSection &) = delete;
    CriticalSection &operator=(const CriticalSection &) = delete;

    void Enter() noexcept;
    void Leave() noexcept;

    static constexpr std::size_t kStorageSize = 64;
    // A fixed value: max_align_t differs between header sets on some targets,
    // and the engine's layout must be the same in every translation unit.
    static constexpr std::size_t kStorageAlign = 8;

private:
    alignas(kStorageAlign) unsigned char m_storage[kStorageSize];
};

// Holds a critical section for the length of a scope.
class CriticalSectionGuard {
public:
    explicit CriticalSectionGuard(CriticalSection &section) noexcept : m_section(section)
    {
        m_section.Enter();
    }
    ~CriticalSectionGuard() { m_section.Leave(); }
    CriticalSectionGuard(const CriticalSectionGuard &) = delete;
    CriticalSectionGuard &operator=(const CriticalSectionGuard &) = delete;

private:
    CriticalSection &m_section;
};

} // namespace quillor::platform
