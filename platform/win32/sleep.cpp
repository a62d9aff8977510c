/*
 * Hands the wait to Sleep, which already counts in milliseconds.
 */
#include "platform/sleep.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace quillor::platform {

void SleepMilliseconds(std::uint32_t milliseconds) noexcept { Sleep(milliseconds); }

} // namespace quillor::platform
