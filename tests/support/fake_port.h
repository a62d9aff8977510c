// A scripted port for tests: records every call of the three port functions
// with its arguments and plays back statuses, counts and reply bytes.
//
// The port functions get no context, so the fake that answers them is the one
// most recently created on the calling thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "Quillor.h"

namespace quillor::test {

using Bytes = std::vector<std::uint8_t>;

enum class PortCall { Prepare, Write, Read };

struct PortCallRecord {
    PortCall kind;
    std::uint32_t size = 0;         // write: length offered; read: capacity
    std::int32_t timeout = 0;       // write and read
    std::uint32_t countOnEntry = 0; // write and read: the count variable on entry
    Bytes offered;                  // write: the bytes offered
    Bytes accepted;                 // write: the bytes the port took
};

struct WriteAnswer {
    std::uint32_t status = QUILLOR_PORT_OK;
    std::optional<std::uint32_t> accepted; // nothing: everything offered
};

struct ReadAnswer {
    std::uint32_t status = QUILLOR_PORT_OK;
    Bytes bytes;                        // copied to the buffer, up to its capacity
    std::optional<std::uint32_t> count; // nothing: the number of bytes
};

class FakePort {
public:
    FakePort();
    ~FakePort();
    FakePort(const FakePort &) = delete;
    FakePort &operator=(const FakePort &) = delete;

    // The host's table: hPort set, the three functions filled in.
    PortTable &Table() { return m_table; }

    // Scripted answers, used in order; once a queue is empty prepare and
    // write succeed in full, and a read asks the responder (if set) or
    // answers status 0 with no bytes.
    void QueuePrepare(std::uint32_t status);
    void QueueWrite(WriteAnswer answer);
    void QueueRead(ReadAnswer answer);
    void QueueReply(const Bytes &bytes) { QueueRead({QUILLOR_PORT_OK, bytes, std::nullopt}); }

    // Builds the answer to a read from the bytes written since the last read.
    using Responder = std::function<ReadAnswer(const Bytes &commands)>;
    void SetResponder(Responder responder) { m_responder = std::move(responder); }

    // Makes the call with this index (0-based, counting all three kinds)
    // answer status, whatever the queues say: a write accepts nothing, a read
    // delivers bytes. The printer behind the port does not see the call.
    void FailCall(std::size_t index, std::uint32_t status, Bytes bytes = {});

    // Runs action just before the call with this index (0-based, counting all
    // three kinds), for example to close the port between two calls.
    void BeforeCall(std::size_t index, std::function<void()> action);

    const std::vector<PortCallRecord> &Calls() const { return m_calls; }
    std::size_t CountOf(PortCall kind) const;
    // The bytes that each write accepted, one entry per write call.
    std::vector<Bytes> Writes() const;
    // All accepted bytes in order.
    Bytes Written() const;

    std::uint32_t Prepare();
    std::uint32_t Write(const std::uint8_t *data, std::uint32_t length, std::uint32_t *count,
                        std::int32_t timeout);
    std::uint32_t Read(std::uint8_t *buffer, std::uint32_t capacity, std::uint32_t *count,
                       std::int32_t timeout);

private:
    struct Injection {
        std::uint32_t status;
        Bytes bytes;
    };

    // Runs the actions due now; returns the failure due now.
    std::optional<Injection> BeginCall();

    PortTable m_table{};
    std::deque<std::uint32_t> m_prepares;
    std::deque<WriteAnswer> m_writes;
    std::deque<ReadAnswer> m_reads;
    Responder m_responder;
    Bytes m_sinceLastRead;
    std::vector<std::pair<std::size_t, std::function<void()>>> m_actions;
    std::vector<std::pair<std::size_t, Injection>> m_failures;
    std::vector<PortCallRecord> m_calls;
    FakePort *m_previous = nullptr;
};

} // namespace quillor::test
