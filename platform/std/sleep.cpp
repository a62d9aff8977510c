#include "platform/sleep.h"

#include <chrono>
#include <thread>

namespace quillor::platform {

void SleepMilliseconds(std::uint32_t milliseconds) noexcept
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace quillor::platform
