// The library's only wait of its own: the pause between busy write retries.
#pragma once

#include <cstdint>

namespace quillor::platform {

void SleepMilliseconds(std::uint32_t milliseconds) noexcept;

} // namespace quillor::platform
