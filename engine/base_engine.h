// The root of the engine chain: all engine state, the progress report and the
// byte transfer through the host's port table.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "Quillor.h"
#include "commands/builder_codes.h"
#include "engine/result_codes.h"
#include "platform/critical_section.h"
#include "platform/heap.h"

namespace quillor {

// The tag of the engine's allocating new: a local object, so that the library
// needs nothing of the C++ runtime's (std::nothrow lives there).
inline constexpr std::nothrow_t kNoThrow{};

class CBaseEngine {
public:
    // A printer reply is read in chunks of this size, at most this many.
    static constexpr std::uint32_t kChunkSize = 128;
    static constexpr std::uint32_t kMaxChunkReads = 16;
    // A write that stays busy is retried this often in a row, each time after
    // this pause; so is a write that answers 0 but takes nothing.
    static constexpr std::uint32_t kMaxBusyRetries = 5;
    static constexpr std::uint32_t kMaxEmptyWrites = 5;
    static constexpr std::uint32_t kBusyPauseMs = 500;

    explicit CBaseEngine(PortTable *port) noexcept;
    virtual ~CBaseEngine();
    CBaseEngine(const CBaseEngine &) = delete;
    CBaseEngine &operator=(const CBaseEngine &) = delete;

    // Engines live on the platform heap; there is no throwing form.
    static void *operator new(std::size_t size, const std::nothrow_t &) noexcept;
    static void operator delete(void *block) noexcept;
    static void operator delete(void *block, const std::nothrow_t &) noexcept;

    // Store the callback and its user data as one pair. Writers take the lock
    // one at a time; readers take no lock (see NotifyProgress).
    void SetProgressCallback(ProgressCallback callback, void *userData) noexcept;
    void ClearProgressCallback() noexcept;

    // Reports percent to the registered callback, if any, always with the
    // user data of the same registration. Written here, so that each report
    // of an operation costs no call of its own.
    void NotifyProgress(std::int32_t percent) noexcept
    {
        ProgressCallback callback;
        void *userData;
        for (;;) {
            const std::uint32_t before = m_nCallbackSequence.load(std::memory_order_acquire);
            if ((before & 1) != 0) {
                continue; // a writer is between its two stores
            }
            // Acquire loads keep the second read of the count behind them.
            callback = m_pfnProgress.load(std::memory_order_acquire);
            userData = m_pUserData.load(std::memory_order_acquire);
            if (m_nCallbackSequence.load(std::memory_order_relaxed) == before) {
                break;
            }
        }
        // Called outside any lock, so that the callback may change the
        // registration itself.
        if (callback != nullptr) {
            callback(percent, userData);
        }
    }

    // Writes length bytes through the port; on success *countOut receives the
    // number accepted. Returns an API result. The prepare and a first write
    // that takes everything are written here, so that a send that needs no
    // retry costs no call beyond the port's; the rest of the rules are
    // FinishSend's.
    std::int32_t SendData(const std::uint8_t *data, std::uint32_t length,
                          std::uint32_t *countOut) noexcept
    {
        if (data == nullptr || length == 0 || countOut == nullptr || m_pPort == nullptr) {
            return QUILLOR_ERR_NULL_ARGUMENT;
        }
        // A send calls both functions: a missing one is refused before
        // either.
        std::int32_t due =
            PortCallDue(m_pPort->pfnPrepare != nullptr && m_pPort->pfnWrite != nullptr);
        if (due != QUILLOR_OK) {
            return due;
        }
        const std::uint32_t prepared = m_pPort->pfnPrepare();
        if (prepared != QUILLOR_PORT_OK) {
            return MapPortStatus(prepared);
        }
        // The host may close the port or clear its write function during any
        // call of the port.
        due = PortCallDue(m_pPort->pfnWrite != nullptr);
        if (due != QUILLOR_OK) {
            return due;
        }
        std::uint32_t accepted = 0;
        const std::uint32_t status =
            m_pPort->pfnWrite(data, length, &accepted, QUILLOR_PORT_WAIT_DEFAULT);
        if (status == QUILLOR_PORT_OK && accepted >= length) {
            *countOut = length;
            return QUILLOR_OK;
        }
        return FinishSend(data, length, countOut, status, accepted);
    }

    // Replaces the reply buffer with the printer's next reply. Returns an API
    // result.
    std::int32_t ReceiveResponse() noexcept;

    // Sends one builder command: looks its size up, lets the builder write it
    // into a buffer of that size and hands the bytes to SendData. Returns an
    // API result.
    template <typename Builder>
    [[gnu::always_inline]] std::int32_t SendCommand(const Builder *builder,
                                                    std::uint32_t id) noexcept
    {
        if (builder == nullptr) {
            return QUILLOR_ERR_NULL_ARGUMENT;
        }
        return SendBuiltCommand(*builder, id, nullptr, 0);
    }

    const std::uint8_t *Response() const noexcept { return m_pResponse; }
    std::uint32_t ResponseLength() const noexcept { return m_nResponseLen; }

protected:
    // Builds command id and sends it, with trailerLength bytes of trailer
    // copied behind it in the same block. A template over the builder class,
    // which is final, so that its size lookup and its Build are direct calls,
    // inlined at each command whatever the build's flags (a command id known
    // where it is sent becomes its bytes).
    template <typename Builder>
    [[gnu::always_inline]] std::int32_t SendBuiltCommand(const Builder &builder, std::uint32_t id,
                                                         const std::uint8_t *trailer,
                                                         std::uint32_t trailerLength) noexcept
    {
        const std::uint32_t size = builder.GetCommandSize(id);
        if (size == 0) {
            return QUILLOR_ERR_INVALID_PARAMETER;
        }
        auto *buffer = static_cast<std::uint8_t *>(
            platform::HeapAllocate(std::size_t{size} + std::size_t{trailerLength}));
        if (buffer == nullptr) {
            return QUILLOR_ERR_NO_MEMORY;
        }
        // The builder gets the command's own size as capacity, whatever
        // follows.
        std::uint32_t length = size;
        const BuildCode code = builder.Build(id, buffer, &length);
        if (code != kBuildOk) {
            platform::HeapRelease(buffer);
            return MapBuildResult(code);
        }
        return SendBlock(buffer, length, trailer, trailerLength);
    }

    // Copies the trailer behind the command's length bytes in buffer, sends
    // them all and releases buffer.
    std::int32_t SendBlock(std::uint8_t *buffer, std::uint32_t length, const std::uint8_t *trailer,
                           std::uint32_t trailerLength) noexcept;

    PortTable *const m_pPort;

private:
    // Before a call of the port: -9999 when the port is not open, -9998 when
    // the functions that the call needs are not all present, else 1.
    std::int32_t PortCallDue(bool functionsPresent) const noexcept
    {
        // A port that is not open is due no call, whatever the table's
        // functions: a table of zeros is a port that is not open.
        if (m_pPort->hPort == nullptr) {
            return MapPortStatus(QUILLOR_PORT_NOT_OPEN);
        }
        return functionsPresent ? QUILLOR_OK : QUILLOR_ERR_NULL_ARGUMENT;
    }
    // The rest of a send after the answer (status, accepted) of its first
    // write: retries while the port is busy or takes part, within the bounds.
    std::int32_t FinishSend(const std::uint8_t *data, std::uint32_t length, std::uint32_t *countOut,
                            std::uint32_t status, std::uint32_t accepted) noexcept;
    void ReleaseResponse() noexcept;
    bool AppendToResponse(const std::uint8_t *bytes, std::uint32_t count) noexcept;

    void StoreCallback(ProgressCallback callback, void *userData) noexcept;

    // The registration is a sequence lock: the count is odd while a writer
    // changes the pair, and a reader that sees it change reads again.
    platform::CriticalSection m_csCallback;
    std::atomic<std::uint32_t> m_nCallbackSequence{0};
    std::atomic<ProgressCallback> m_pfnProgress{nullptr};
    std::atomic<void *> m_pUserData{nullptr};
    std::uint8_t *m_pResponse = nullptr;
    std::uint32_t m_nResponseLen = 0;
};

} // namespace quillor
