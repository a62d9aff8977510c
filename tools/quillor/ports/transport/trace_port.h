// --trace: every prepare, write and read of a port on one stream, bytes in
// hex. All port traffic of the quillor command passes here when tracing is on.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "forwarding_port.h"

namespace quillor::cli {

// Each entry starts with the seconds since the port was wrapped
// ("trace: +0.012 write 7 ..."); an entry that repeats the one before it
// exactly (a flood of timeouts, of the same stale bytes) is not shown again
// but counted, and one line tells how many times more it came.
class TracePort : public ForwardingPort {
public:
    // Seconds since the trace began; the default reads the steady clock.
    using Clock = std::function<double()>;

    TracePort(std::unique_ptr<Port> inner, std::FILE *out, Clock clock = {});
    // Tells the repeats still counted.
    ~TracePort() override;
    TracePort(const TracePort &) = delete;
    TracePort &operator=(const TracePort &) = delete;

    std::uint32_t Prepare() override;
    std::uint32_t Read(std::uint8_t *buffer, std::uint32_t capacity, std::uint32_t *count,
                       std::int32_t timeout) override;
    std::uint32_t Write(const std::uint8_t *data, std::uint32_t length, std::uint32_t *count,
                        std::int32_t timeout) override;

private:
    void Line(const std::string &head, std::uint32_t status, const std::uint8_t *bytes,
              std::uint32_t count);
    // Writes one entry: its lines, each a text after "trace: ", the first
    // with the time stamp; or counts it when it repeats the last one.
    void Entry(const std::vector<std::string> &lines);
    void FlushRepeats();
    std::string Stamp() const;

    std::FILE *m_out;
    Clock m_clock;
    std::vector<std::string> m_lastEntry;
    std::size_t m_repeats = 0;
};

} // namespace quillor::cli
