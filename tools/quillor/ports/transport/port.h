// One open printer port of the quillor command, answering the library's three
// port functions with the port statuses of Quillor.h.
//
// Every port maps its failures the same way:
//   the printer closed the connection, or the device went away  QUILLOR_PORT_CLOSED
//   any other input/output failure                               QUILLOR_PORT_IO_ERROR
//   a read that got no byte within the port's timeout            QUILLOR_PORT_TIMEOUT
//   a write that the printer took no byte of within the timeout QUILLOR_PORT_BUSY
// A timeout argument of QUILLOR_PORT_WAIT_DEFAULT (-1), which the library
// always passes, means the port's own timeout; no call blocks for ever.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace quillor::cli {

using Bytes = std::vector<std::uint8_t>;

class SimPort;

class Port {
public:
    virtual ~Port() = default;

    // Called before every command: drops the input that is waiting, so that a
    // late reply to an earlier request is not taken for the next one.
    virtual std::uint32_t Prepare() = 0;
    virtual std::uint32_t Read(std::uint8_t *buffer, std::uint32_t capacity, std::uint32_t *count,
                               std::int32_t timeout) = 0;
    virtual std::uint32_t Write(const std::uint8_t *data, std::uint32_t length,
                                std::uint32_t *count, std::int32_t timeout) = 0;

    // "tcp://192.168.1.50:9100", "sim", ...
    virtual std::string Name() const = 0;
    // The in-process virtual printer that answers, so that output can say so
    // and show what it printed; null for a real printer. A port that wraps
    // another one forwards the question.
    virtual const SimPort *VirtualPrinter() const { return nullptr; }
    // Why the last failing call failed, in words ("recv: Connection reset by
    // peer"); empty when nothing failed.
    virtual std::string LastError() const { return {}; }
    // The stale bytes that the last Prepare dropped.
    virtual const Bytes &LastDrained() const = 0;
    // The bytes read since the last Prepare: the reply to the last command,
    // as far as it came; empty for a port that does not keep it.
    virtual const Bytes &LastReceived() const
    {
        static const Bytes none;
        return none;
    }
    // Bounds every later call by the command's deadline (--deadline): no wait
    // goes past it, and once it has passed every call fails at once with
    // QUILLOR_PORT_IO_ERROR, so that the library stops. deadlineMs is the
    // bound as the user gave it, for the message. A port whose calls never
    // wait may ignore it.
    virtual void SetDeadline(std::chrono::steady_clock::time_point deadline, int deadlineMs)
    {
        (void)deadline;
        (void)deadlineMs;
    }
};

} // namespace quillor::cli
