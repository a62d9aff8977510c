// The receive path that every port over a byte stream shares (stream_port.h):
// the drain before a command, the printer that keeps sending, the reply kept
// since the command, a closed line that stays closed, and the statuses and
// words of each failure, against a platform whose transfers are scripted.
// Each call's status, count and bytes are checked against a model of the
// stream: bytes come in the order they were sent, none lost or added.
//
// Input: a list of steps, each one byte and what it takes:
//   0 Prepare                          4 the line: nothing came yet (TimeUp)
//   1 Read, capacity byte % 160 + 1    5 the line: the printer closed it
//   2 Write, length byte % 64 + 1      6 the line: a receive fails
//   3 the line: byte % 40 * 8 + 1      7 the line: the next send moves byte % 70
//     bytes come (a flood when the       (0: nothing, the line takes none;
//     byte is FF: 5000 bytes)            65 and more: it fails; 69: it closes)
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "Quillor.h"
#include "fuzz_check.h"
#include "stream_port.h"

namespace {

using quillor::cli::Bytes;
using quillor::cli::StreamPort;
using quillor::fuzz::Require;

const char kPortName[] = "tcp://printer:9100";
constexpr std::size_t kFlood = 5000;

// What the line holds for the port to receive: bytes, or an event.
struct Arrival {
    enum Kind { Data, Nothing, Closed, Failed } kind = Data;
    Bytes bytes;
};

class ScriptedPort : public StreamPort {
public:
    ScriptedPort() : StreamPort(kPortName, 50) {}

    std::deque<Arrival> arrivals;
    std::deque<int> sends; // moved count, 0 none, -1 fails, -2 closes
    std::size_t receives = 0;
    std::size_t sendCalls = 0;

protected:
    Transfer Receive(std::uint8_t *buffer, std::uint32_t capacity, Clock::time_point) override
    {
        ++receives;
        if (arrivals.empty()) {
            return TimeUp();
        }
        Arrival &front = arrivals.front();
        switch (front.kind) {
        case Arrival::Data: {
            const std::size_t count = std::min<std::size_t>(capacity, front.bytes.size());
            std::copy(front.bytes.begin(), front.bytes.begin() + count, buffer);
            front.bytes.erase(front.bytes.begin(), front.bytes.begin() + count);
            if (front.bytes.empty()) {
                arrivals.pop_front();
            }
            return Moved(static_cast<std::uint32_t>(count));
        }
        case Arrival::Nothing:
            arrivals.pop_front();
            return TimeUp();
        case Arrival::Closed:
            arrivals.pop_front();
            return Closed("recv: Connection reset by peer");
        case Arrival::Failed:
            arrivals.pop_front();
            return Failed("recv: Network is unreachable");
        }
        return TimeUp();
    }

    Transfer Send(const std::uint8_t *, std::uint32_t length, Clock::time_point) override
    {
        ++sendCalls;
        if (sends.empty()) {
            return Moved(length);
        }
        const int next = sends.front();
        sends.pop_front();
        if (next == -1) {
            return Failed("send: Broken pipe");
        }
        if (next == -2) {
            return Closed();
        }
        if (next == 0) {
            return TimeUp();
        }
        return Moved(std::min<std::uint32_t>(static_cast<std::uint32_t>(next), length));
    }
};

// Every byte that came, in order, numbered so that a byte lost, doubled or
// moved shows.
class Stream {
public:
    Bytes Next(std::size_t count)
    {
        Bytes bytes;
        for (std::size_t i = 0; i < count; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(m_sent++ * 7 + 1));
        }
        return bytes;
    }
    // The next count bytes that the port should see.
    Bytes Take(std::size_t count)
    {
        Bytes bytes;
        for (std::size_t i = 0; i < count; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(m_seen++ * 7 + 1));
        }
        return bytes;
    }
    std::size_t Waiting() const { return m_sent - m_seen; }

private:
    std::size_t m_sent = 0;
    std::size_t m_seen = 0;
};

void RequireFailureWords(const ScriptedPort &port)
{
    const std::string error = port.LastError();
    Require(!error.empty() && error.find('\n') == std::string::npos,
            "a failure is told in one line");
    Require(error.rfind(kPortName, 0) == 0, "a failure names the port");
}

// The bytes that wait on the line before its first event.
std::size_t DataAhead(const ScriptedPort &port)
{
    std::size_t count = 0;
    for (const Arrival &arrival : port.arrivals) {
        if (arrival.kind != Arrival::Data) {
            break;
        }
        count += arrival.bytes.size();
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    ScriptedPort port;
    Stream stream;
    bool closed = false;
    Bytes received; // since the last Prepare, as the port keeps it
    std::size_t i = 0;
    auto next = [&] { return i < size ? data[i++] : std::uint8_t{0}; };
    while (i < size && i < 4096) {
        const std::uint8_t step = next();
        const std::size_t receivesBefore = port.receives;
        const std::size_t sendsBefore = port.sendCalls;
        switch (step % 8) {
        case 0: {
            const std::size_t ahead = DataAhead(port);
            const auto start = std::chrono::steady_clock::now();
            const std::uint32_t status = port.Prepare();
            const auto took = std::chrono::steady_clock::now() - start;
            received.clear();
            Require(port.LastReceived().empty(), "Prepare starts a new reply");
            if (closed) {
                Require(status == QUILLOR_PORT_CLOSED && port.receives == receivesBefore,
                        "a closed line stays closed, untouched");
                break;
            }
            const Bytes drained = stream.Take(port.LastDrained().size());
            Require(port.LastDrained() == drained, "the drain keeps the stale bytes in order");
            if (status == QUILLOR_PORT_OK) {
                Require(drained.size() == ahead,
                        "the drain drops every stale byte up to the line's pause");
            } else if (status == QUILLOR_PORT_IO_ERROR &&
                       port.LastError().find("keeps sending") != std::string::npos) {
                Require(ahead > StreamPort::kMaxDrainBytes ||
                            took >= std::chrono::milliseconds(StreamPort::kMaxDrainMs),
                        "only a printer that sent too much, or too long, keeps sending");
                Require(drained.size() == StreamPort::kMaxDrainBytes ||
                            took >= std::chrono::milliseconds(StreamPort::kMaxDrainMs),
                        "the drain keeps the first bytes of a flood");
                // The rest of what came is not the port's to see: it was dropped
                // or waits; the model skips it.
                const std::size_t dropped = ahead - DataAhead(port) - drained.size();
                stream.Take(dropped);
                RequireFailureWords(port);
            } else {
                Require(drained.size() == ahead,
                        "a line that fails after the stale bytes drains them all");
                Require(status == QUILLOR_PORT_CLOSED || status == QUILLOR_PORT_IO_ERROR,
                        "a failing drain is closed or an input/output error");
                closed = status == QUILLOR_PORT_CLOSED;
                RequireFailureWords(port);
            }
            break;
        }
        case 1: {
            const std::uint32_t capacity = next() % 160 + 1;
            std::vector<std::uint8_t> buffer(capacity);
            std::uint32_t count = 12345;
            // What the line holds first; a pause when it holds nothing.
            const Arrival::Kind front =
                port.arrivals.empty() ? Arrival::Nothing : port.arrivals.front().kind;
            const std::uint32_t status =
                port.Read(buffer.data(), capacity, &count, QUILLOR_PORT_WAIT_DEFAULT);
            Require(status == QUILLOR_PORT_OK || count == 0, "a failed read moves nothing");
            if (closed) {
                Require(status == QUILLOR_PORT_CLOSED && port.receives == receivesBefore,
                        "a closed line stays closed, untouched");
                break;
            }
            if (front == Arrival::Nothing) {
                Require(status == QUILLOR_PORT_TIMEOUT, "a silent line is a timeout");
                RequireFailureWords(port);
            } else if (front == Arrival::Data) {
                Require(status == QUILLOR_PORT_OK && count >= 1 && count <= capacity,
                        "bytes that came are read, within the capacity");
                const Bytes expected = stream.Take(count);
                Require(Bytes(buffer.begin(), buffer.begin() + count) == expected,
                        "bytes are read in order, none lost or added");
                received.insert(received.end(), expected.begin(), expected.end());
                if (received.size() > StreamPort::kMaxDrainBytes) {
                    received.resize(StreamPort::kMaxDrainBytes);
                }
            } else {
                Require(status == (front == Arrival::Closed ? QUILLOR_PORT_CLOSED
                                                            : QUILLOR_PORT_IO_ERROR),
                        "a closed line is closed, any other failure an input/output error");
                closed = front == Arrival::Closed;
                RequireFailureWords(port);
            }
            Require(port.LastReceived() == received, "the reply kept is what was read since");
            break;
        }
        case 2: {
            const std::uint32_t length = next() % 64 + 1;
            const std::vector<std::uint8_t> bytes(length, 0x1b);
            std::uint32_t count = 12345;
            const bool planned = !port.sends.empty();
            const int plan = planned ? port.sends.front() : 0;
            const std::uint32_t status =
                port.Write(bytes.data(), length, &count, QUILLOR_PORT_WAIT_DEFAULT);
            Require(status == QUILLOR_PORT_OK || count == 0, "a failed write moves nothing");
            if (closed) {
                Require(status == QUILLOR_PORT_CLOSED && port.sendCalls == sendsBefore,
                        "a closed line stays closed, untouched");
                break;
            }
            if (!planned) {
                Require(status == QUILLOR_PORT_OK && count == length, "a free line takes all");
            } else if (plan > 0) {
                Require(status == QUILLOR_PORT_OK &&
                            count ==
                                std::min<std::uint32_t>(static_cast<std::uint32_t>(plan), length),
                        "a short write says what it took");
            } else if (plan == 0) {
                Require(status == QUILLOR_PORT_BUSY, "a line that takes nothing is busy");
                RequireFailureWords(port);
            } else {
                Require(status == (plan == -2 ? QUILLOR_PORT_CLOSED : QUILLOR_PORT_IO_ERROR),
                        "a closed line is closed, any other failure an input/output error");
                closed = plan == -2;
                RequireFailureWords(port);
            }
            Require(port.LastReceived() == received, "a write keeps the reply as it was");
            break;
        }
        case 3: {
            const std::uint8_t amount = next();
            port.arrivals.push_back(
                {Arrival::Data, stream.Next(amount == 0xff ? kFlood : amount % 40 * 8 + 1)});
            break;
        }
        case 4:
            port.arrivals.push_back({Arrival::Nothing, {}});
            break;
        case 5:
            port.arrivals.push_back({Arrival::Closed, {}});
            break;
        case 6:
            port.arrivals.push_back({Arrival::Failed, {}});
            break;
        default: {
            const int plan = next() % 70;
            port.sends.push_back(plan >= 69 ? -2 : plan >= 65 ? -1 : plan);
            break;
        }
        }
    }
    return 0;
}
