/*
 * Stands in for the host's port in tests: the table holds three free functions that forward to the
 * fake active on the calling thread, which records each call and answers it. BeginCall comes first
 * in each call: it runs the actions due and picks an injected failure. Without a failure the
 * answer comes from the matching queue, then from the defaults or, for a read, the responder.
 * Bytes taken by writes gather in m_sinceLastRead until a read uses them up.
 */
#include "support/fake_port.h"

#include <algorithm>
#include <cstring>

namespace quillor::test {
namespace {

// Per thread, so the port functions must be called on the thread that created the fake; on another
// thread this is null.
thread_local FakePort *t_active = nullptr;

std::uint32_t QUILLOR_CALL PrepareThunk() { return t_active->Prepare(); }

std::uint32_t QUILLOR_CALL WriteThunk(const std::uint8_t *data, std::uint32_t length,
                                      std::uint32_t *count, std::int32_t timeout)
{
    return t_active->Write(data, length, count, timeout);
}

std::uint32_t QUILLOR_CALL ReadThunk(std::uint8_t *buffer, std::uint32_t capacity,
                                     std::uint32_t *count, std::int32_t timeout)
{
    return t_active->Read(buffer, capacity, count, timeout);
}

} // namespace

FakePort::FakePort() : m_previous(t_active)
{
    // Only gives hPort a non-null address. The thunks never receive it, so all fakes can share it.
    static int s_handleTarget = 0;
    m_table.hPort = &s_handleTarget;
    m_table.pfnPrepare = PrepareThunk;
    m_table.pfnWrite = WriteThunk;
    m_table.pfnRead = ReadThunk;
    t_active = this;
}

// Fakes on one thread form a stack through m_previous, so they must be destroyed in reverse order
// of creation.
FakePort::~FakePort() { t_active = m_previous; }

void FakePort::QueuePrepare(std::uint32_t status) { m_prepares.push_back(status); }

void FakePort::QueueWrite(WriteAnswer answer) { m_writes.push_back(answer); }

void FakePort::QueueRead(ReadAnswer answer) { m_reads.push_back(std::move(answer)); }

void FakePort::FailCall(std::size_t index, std::uint32_t status, Bytes bytes)
{
    m_failures.emplace_back(index, Injection{status, std::move(bytes)});
}

void FakePort::BeforeCall(std::size_t index, std::function<void()> action)
{
    m_actions.emplace_back(index, std::move(action));
}

std::size_t FakePort::CountOf(PortCall kind) const
{
    return static_cast<std::size_t>(
        std::count_if(m_calls.begin(), m_calls.end(),
                      [kind](const PortCallRecord &c) { return c.kind == kind; }));
}

std::vector<Bytes> FakePort::Writes() const
{
    std::vector<Bytes> writes;
    for (const PortCallRecord &call : m_calls) {
        if (call.kind == PortCall::Write) {
            writes.push_back(call.accepted);
        }
    }
    return writes;
}

Bytes FakePort::Written() const
{
    Bytes all;
    for (const PortCallRecord &call : m_calls) {
        all.insert(all.end(), call.accepted.begin(), call.accepted.end());
    }
    return all;
}

std::optional<FakePort::Injection> FakePort::BeginCall()
{
    // The call is not recorded yet, so the count of earlier calls is its index: after two calls
    // this one has index 2.
    const std::size_t index = m_calls.size();
    for (auto &[at, action] : m_actions) {
        if (at == index) {
            action();
        }
    }
    // Looked up after the actions, so an action may still inject a failure into this same call.
    // The first entry for an index wins.
    for (const auto &[at, injection] : m_failures) {
        if (at == index) {
            return injection;
        }
    }
    return std::nullopt;
}

std::uint32_t FakePort::Prepare()
{
    const std::optional<Injection> failure = BeginCall();
    m_calls.push_back({PortCall::Prepare, 0, 0, 0, {}, {}});
    // An injected failure leaves the queue untouched; the scripted status then answers the next
    // prepare.
    if (failure) {
        return failure->status;
    }
    if (m_prepares.empty()) {
        return QUILLOR_PORT_OK;
    }
    const std::uint32_t status = m_prepares.front();
    m_prepares.pop_front();
    return status;
}

std::uint32_t FakePort::Write(const std::uint8_t *data, std::uint32_t length, std::uint32_t *count,
                              std::int32_t timeout)
{
    const std::optional<Injection> failure = BeginCall();
    // Takes *count now, before the answer overwrites it.
    PortCallRecord record{PortCall::Write, length, timeout, *count, Bytes(data, data + length), {}};
    WriteAnswer answer;
    if (failure) {
        answer = {failure->status, 0u};
    } else if (!m_writes.empty()) {
        answer = m_writes.front();
        m_writes.pop_front();
    }
    // The reported count may exceed the offer, but the bytes taken may not: with 10 offered and 12
    // scripted, *count becomes 12 and 10 bytes are recorded.
    const std::uint32_t accepted = answer.accepted.value_or(length);
    const std::uint32_t taken = std::min(accepted, length);
    record.accepted.assign(data, data + taken);
    m_sinceLastRead.insert(m_sinceLastRead.end(), data, data + taken);
    m_calls.push_back(std::move(record));
    *count = accepted;
    return answer.status;
}

std::uint32_t FakePort::Read(std::uint8_t *buffer, std::uint32_t capacity, std::uint32_t *count,
                             std::int32_t timeout)
{
    const std::optional<Injection> failure = BeginCall();
    m_calls.push_back({PortCall::Read, capacity, timeout, *count, {}, {}});
    ReadAnswer answer;
    if (failure) {
        answer = {failure->status, failure->bytes, std::nullopt};
    } else {
        if (!m_reads.empty()) {
            answer = std::move(m_reads.front());
            m_reads.pop_front();
        } else if (m_responder) {
            answer = m_responder(m_sinceLastRead);
        }
        // Cleared even when a queued answer was used. An injected failure skips this, so the
        // responder still sees those commands at the next read.
        m_sinceLastRead.clear();
    }
    // Copies no more than fits but reports the full size: 5 bytes for a capacity of 3 copy 3 and,
    // without a scripted count, set *count to 5.
    const std::size_t copied = std::min<std::size_t>(answer.bytes.size(), capacity);
    if (copied > 0) {
        std::memcpy(buffer, answer.bytes.data(), copied);
    }
    *count = answer.count.value_or(static_cast<std::uint32_t>(answer.bytes.size()));
    return answer.status;
}

} // namespace quillor::test
