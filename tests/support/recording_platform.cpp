/*
 * Implements the platform's heap and sleep for test programs on top of malloc, recording what is
 * asked of them. One shared state behind one mutex holds the waits, the counts, the live blocks
 * and the armed failure, and RecordingPlatform sets and reads it.
 */
#include "support/recording_platform_control.h"

#include <cstdlib>
#include <mutex>
#include <unordered_set>

#include "platform/heap.h"
#include "platform/sleep.h"

namespace quillor {
namespace {

struct State {
    std::mutex mutex;
    std::vector<std::uint32_t> sleeps;
    std::size_t failAt = 0; // countdown: the allocation at which it reaches 1 fails
    bool failureReached = false;
    std::size_t allocations = 0;
    std::unordered_set<void *> live;
};

State &Shared()
{
    static State *state = new State; // outlives every static destructor
    return *state;
}

} // namespace

void *platform::HeapAllocate(std::size_t size) noexcept
{
    State &state = Shared();
    std::lock_guard<std::mutex> lock(state.mutex);
    // With failAt 2 the next allocation lowers it to 1 and succeeds; the one after reaches 0 and
    // fails. Zero also means disarmed, so later allocations succeed again.
    if (state.failAt > 0 && --state.failAt == 0) {
        state.failureReached = true;
        return nullptr;
    }
    // malloc(0) may return null, which callers could not tell from a failed allocation.
    void *block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) {
        ++state.allocations;
        state.live.insert(block);
    }
    return block;
}

void platform::HeapRelease(void *block) noexcept
{
    if (block == nullptr) {
        return;
    }
    State &state = Shared();
    {
        // The block leaves the set before it is freed. Once freed, its address could be handed to
        // another thread, whose new entry a later erase would remove.
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.live.erase(block) == 0) {
            std::abort(); // freed twice, or never allocated here
        }
    }
    std::free(block);
}

void platform::SleepMilliseconds(std::uint32_t milliseconds) noexcept
{
    State &state = Shared();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.sleeps.push_back(milliseconds);
}

namespace test {

// The live blocks are kept: releasing a block that was forgotten here would abort.
void RecordingPlatform::Reset()
{
    State &state = Shared();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.sleeps.clear();
    state.failAt = 0;
    state.failureReached = false;
    state.allocations = 0;
}

std::vector<std::uint32_t> RecordingPlatform::Sleeps()
{
    State &state = Shared();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.sleeps;
}

void RecordingPlatform::FailAllocation(std::size_t n)
{
    State &state = Shared();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.failAt = n;
    state.failureReached = false;
}

bool RecordingPlatform::FailureReached()
{
    State &state = Shared();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.failureReached;
}

std::size_t RecordingPlatform::Allocations()
{
    State &state = Shared();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.allocations;
}

std::size_t RecordingPlatform::LiveBlocks()
{
    State &state = Shared();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.live.size();
}

} // namespace test
} // namespace quillor
