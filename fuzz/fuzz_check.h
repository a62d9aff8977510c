// What the parser and builder fuzz targets share: an exact-size heap copy of
// the input, so that AddressSanitizer reports any read past its end, and a
// check that aborts with a message, which libFuzzer reports as a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace quillor::fuzz {

inline void Require(bool holds, const char *property)
{
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", property);
        std::abort();
    }
}

// The bytes in a heap block of exactly their size; for no bytes, a block of
// none, which any read overruns.
class ExactCopy {
public:
    ExactCopy(const std::uint8_t *data, std::size_t size)
        : m_bytes(new std::uint8_t[size]), m_size(size)
    {
        if (size > 0) {
            std::memcpy(m_bytes.get(), data, size);
        }
    }
    const std::uint8_t *data() const { return m_bytes.get(); }
    std::int32_t count() const { return static_cast<std::int32_t>(m_size); }
    std::size_t size() const { return m_size; }

private:
    std::unique_ptr<std::uint8_t[]> m_bytes;
    std::size_t m_size;
};

} // namespace quillor::fuzz
