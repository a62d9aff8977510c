#include "engine/base_engine.h"

#include <cstring>

#include "platform/sleep.h"

namespace quillor {

CBaseEngine::CBaseEngine(PortTable *port) noexcept : m_pPort(port) {}

CBaseEngine::~CBaseEngine() { ReleaseResponse(); }

void *CBaseEngine::operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return platform::HeapAllocate(size);
}

void CBaseEngine::operator delete(void *block) noexcept { platform::HeapRelease(block); }

void CBaseEngine::operator delete(void *block, const std::nothrow_t &) noexcept
{
    platform::HeapRelease(block);
}

void CBaseEngine::SetProgressCallback(ProgressCallback callback, void *userData) noexcept
{
    StoreCallback(callback, userData);
}

void CBaseEngine::ClearProgressCallback() noexcept
{
    // Without a callback the user data is never passed on.
    StoreCallback(nullptr, nullptr);
}

void CBaseEngine::StoreCallback(ProgressCallback callback, void *userData) noexcept
{
    platform::CriticalSectionGuard guard(m_csCallback);
    const std::uint32_t sequence = m_nCallbackSequence.load(std::memory_order_relaxed);
    m_nCallbackSequence.store(sequence + 1, std::memory_order_relaxed);
    // Release stores: a reader that sees either new value also sees the odd
    // count stored before it, and reads again.
    m_pfnProgress.store(callback, std::memory_order_release);
    m_pUserData.store(userData, std::memory_order_release);
    m_nCallbackSequence.store(sequence + 2, std::memory_order_release);
}

std::int32_t CBaseEngine::FinishSend(const std::uint8_t *data, std::uint32_t length,
                                     std::uint32_t *countOut, std::uint32_t status,
                                     std::uint32_t accepted) noexcept
{
    std::uint32_t sent = 0;
    // Busy answers in a row (reset by every status-0 answer), and status-0
    // answers in a row that take nothing (reset by any write that takes a
    // byte). Each is bounded on its own, and together they bound the send.
    std::uint32_t busyAnswers = 0;
    std::uint32_t emptyWrites = 0;
    for (;;) {
        const std::uint32_t remaining = length - sent;
        if (status != QUILLOR_PORT_OK && status != QUILLOR_PORT_BUSY) {
            return MapPortStatus(status);
        }
        // A port cannot take more than it was given: a larger count means the
        // rest was taken. A busy answer that takes the rest ends the send too.
        if (accepted >= remaining) {
            *countOut = length;
            return QUILLOR_OK;
        }
        if (accepted > 0) {
            sent += accepted;
            emptyWrites = 0;
        }
        bool pause = true;
        if (status == QUILLOR_PORT_OK) {
            busyAnswers = 0;
            // Status 0 with nothing taken waits as a busy answer does, so that
            // a port that never takes anything ends the send.
            if (accepted > 0) {
                pause = false;
            } else if (++emptyWrites > kMaxEmptyWrites) {
                return MapPortStatus(QUILLOR_PORT_BUSY);
            }
        } else if (++busyAnswers > kMaxBusyRetries) {
            return MapPortStatus(QUILLOR_PORT_BUSY);
        }
        if (pause) {
            platform::SleepMilliseconds(kBusyPauseMs);
        }
        // The host may close the port or clear its write function between two
        // writes of one send.
        const std::int32_t due = PortCallDue(m_pPort->pfnWrite != nullptr);
        if (due != QUILLOR_OK) {
            return due;
        }
        accepted = 0;
        status =
            m_pPort->pfnWrite(data + sent, length - sent, &accepted, QUILLOR_PORT_WAIT_DEFAULT);
    }
}

std::int32_t CBaseEngine::ReceiveResponse() noexcept
{
    ReleaseResponse();
    if (m_pPort == nullptr) {
        return QUILLOR_ERR_NULL_ARGUMENT;
    }
    auto *chunk = static_cast<std::uint8_t *>(platform::HeapAllocate(kChunkSize));
    if (chunk == nullptr) {
        return QUILLOR_ERR_NO_MEMORY;
    }

    std::int32_t failure = QUILLOR_OK;
    for (std::uint32_t reads = 1;; ++reads) {
        failure = PortCallDue(m_pPort->pfnRead != nullptr);
        if (failure != QUILLOR_OK) {
            break;
        }
        std::uint32_t count = 0;
        const std::uint32_t status =
            m_pPort->pfnRead(chunk, kChunkSize, &count, QUILLOR_PORT_WAIT_DEFAULT);
        if (status != QUILLOR_PORT_OK && status != QUILLOR_PORT_TIMEOUT) {
            failure = MapPortStatus(status);
            break;
        }
        // More than the chunk holds cannot be a reply: the port broke its
        // contract, and nothing past the chunk is read.
        if (count > kChunkSize) {
            failure = QUILLOR_ERR_PORT;
            break;
        }
        if (count > 0 && !AppendToResponse(chunk, count)) {
            failure = QUILLOR_ERR_NO_MEMORY;
            break;
        }
        const bool complete = status == QUILLOR_PORT_OK && (count == 0 || chunk[count - 1] == 0);
        const bool timedOutWithBytes = status == QUILLOR_PORT_TIMEOUT && m_nResponseLen > 0;
        if (complete || timedOutWithBytes || reads >= kMaxChunkReads) {
            break;
        }
    }
    platform::HeapRelease(chunk);

    if (failure != QUILLOR_OK) {
        return failure;
    }
    return m_nResponseLen > 0 ? QUILLOR_OK : QUILLOR_ERR_TIMEOUT;
}

std::int32_t CBaseEngine::SendBlock(std::uint8_t *buffer, std::uint32_t length,
                                    const std::uint8_t *trailer,
                                    std::uint32_t trailerLength) noexcept
{
    if (trailerLength > 0) {
        std::memcpy(buffer + length, trailer, trailerLength);
    }
    std::uint32_t accepted = 0;
    const std::int32_t result = SendData(buffer, length + trailerLength, &accepted);
    platform::HeapRelease(buffer);
    return result;
}

void CBaseEngine::ReleaseResponse() noexcept
{
    platform::HeapRelease(m_pResponse);
    m_pResponse = nullptr;
    m_nResponseLen = 0;
}

bool CBaseEngine::AppendToResponse(const std::uint8_t *bytes, std::uint32_t count) noexcept
{
    auto *grown =
        static_cast<std::uint8_t *>(platform::HeapAllocate(std::size_t{m_nResponseLen} + count));
    if (grown == nullptr) {
        ReleaseResponse();
        return false;
    }
    if (m_nResponseLen > 0) {
        std::memcpy(grown, m_pResponse, m_nResponseLen);
    }
    std::memcpy(grown + m_nResponseLen, bytes, count);
    platform::HeapRelease(m_pResponse);
    m_pResponse = grown;
    m_nResponseLen += count;
    return true;
}

} // namespace quillor
