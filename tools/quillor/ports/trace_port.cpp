/*
 * Wraps another port and logs its Prepare, Read and Write calls to a stream, while the caller gets
 * the inner port's status, bytes and counts unchanged. Each call goes to the inner port first and
 * is logged when it returns, so the log can show the outcome and, after a failure, the inner
 * port's error text. The stream is flushed after each logged call, so the lines are out before the
 * caller goes on.
 */
#include "trace_port.h"

#include <utility>

#include "Quillor.h"
#include "hex.h"
#include "result_text.h"

namespace quillor::cli {
namespace {

constexpr std::size_t kBytesPerLine = 32;

std::string TimeoutText(std::int32_t timeout)
{
    return timeout == QUILLOR_PORT_WAIT_DEFAULT ? "port timeout" : std::to_string(timeout) + " ms";
}

} // namespace

TracePort::TracePort(std::unique_ptr<Port> inner, std::FILE *out)
    : m_inner(std::move(inner)), m_out(out)
{
}

void TracePort::Line(const std::string &head, std::uint32_t status, const std::uint8_t *bytes,
                     std::uint32_t count)
{
    std::string text = "trace: " + head + " -> " + tools::PortStatusName(status);
    std::vector<std::string> lines = tools::HexLines(bytes, count, kBytesPerLine);
    // Up to 32 bytes fit on the head line. With 40, the head ends in "40:" and the bytes follow on
    // two indented lines.
    if (lines.size() == 1) {
        text += ", " + std::to_string(count) + ": " + lines[0];
    } else if (lines.size() > 1) {
        // Null bytes mean a call that carries no data, as from Prepare; a Read that got nothing
        // passes its buffer and shows ", 0".
        text += ", " + std::to_string(count) + ":";
    } else if (bytes != nullptr) {
        text += ", 0";
    }
    if (status != QUILLOR_PORT_OK && !m_inner->LastError().empty()) {
        text += " (" + m_inner->LastError() + ")";
    }
    std::fprintf(m_out, "%s\n", text.c_str());
    if (lines.size() > 1) {
        for (const std::string &line : lines) {
            std::fprintf(m_out, "trace:     %s\n", line.c_str());
        }
    }
    std::fflush(m_out);
}

std::uint32_t TracePort::Prepare()
{
    std::uint32_t status = m_inner->Prepare();
    const Bytes &drained = m_inner->LastDrained();
    std::string head = "prepare";
    if (!drained.empty()) {
        head += " (dropped " + std::to_string(drained.size()) +
                " stale bytes: " + tools::Hex(drained) + ")";
    }
    Line(head, status, nullptr, 0);
    return status;
}

std::uint32_t TracePort::Read(std::uint8_t *buffer, std::uint32_t capacity, std::uint32_t *count,
                              std::int32_t timeout)
{
    std::uint32_t status = m_inner->Read(buffer, capacity, count, timeout);
    // Limits only what is printed, so that a count above capacity cannot make the trace read past
    // the buffer.
    std::uint32_t shown = *count <= capacity ? *count : capacity;
    Line("read " + std::to_string(capacity) + " (" + TimeoutText(timeout) + ")", status, buffer,
         shown);
    return status;
}

std::uint32_t TracePort::Write(const std::uint8_t *data, std::uint32_t length, std::uint32_t *count,
                               std::int32_t timeout)
{
    std::uint32_t status = m_inner->Write(data, length, count, timeout);
    // A write can be partial, so the log has two parts: all the bytes offered, then the status and
    // how many were taken.
    std::vector<std::string> offered = tools::HexLines(data, length, kBytesPerLine);
    std::string text = "trace: write " + std::to_string(length) + " (" + TimeoutText(timeout) + ")";
    text += offered.size() == 1 ? ": " + offered[0] : ":";
    std::fprintf(m_out, "%s\n", text.c_str());
    if (offered.size() > 1) {
        for (const std::string &line : offered) {
            std::fprintf(m_out, "trace:     %s\n", line.c_str());
        }
    }
    std::string result =
        "trace:   -> " + tools::PortStatusName(status) + ", took " + std::to_string(*count);
    if (status != QUILLOR_PORT_OK && !m_inner->LastError().empty()) {
        result += " (" + m_inner->LastError() + ")";
    }
    std::fprintf(m_out, "%s\n", result.c_str());
    std::fflush(m_out);
    return status;
}

} // namespace quillor::cli
