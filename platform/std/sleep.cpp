#include "platform/sleep.h"

#include <cerrno>
#include <ctime>

namespace quillor::platform {

void SleepMilliseconds(std::uint32_t milliseconds) noexcept
{
    timespec remaining{static_cast<std::time_t>(milliseconds / 1000),
                       static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal cuts the sleep short; the rest is slept.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

} // namespace quillor::platform
