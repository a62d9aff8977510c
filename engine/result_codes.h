// Translation of builder codes and port statuses into API results.
#pragma once

#include <cstdint>

namespace quillor {

// Builder or parser code -> API result; unknown codes give QUILLOR_ERR_PORT.
std::int32_t MapBuildResult(std::int32_t code) noexcept;

// Port status -> API result; unknown statuses give QUILLOR_ERR_PORT.
std::int32_t MapPortStatus(std::uint32_t status) noexcept;

} // namespace quillor
