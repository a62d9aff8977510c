/*
 * Hands each call to the wrapped port first, returns its status unchanged, and then writes what
 * happened as text. Prepare and Read compose their entry through Line and Write composes its own;
 * both ways end in Entry, which prints it or counts it as a repeat. FlushRepeats tells the count
 * when a different entry comes or the port is destroyed, so the output stream must stay open until
 * then.
 */
#include "trace_port.h"

#include <algorithm>
#include <chrono>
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

TracePort::TracePort(std::unique_ptr<Port> inner, std::FILE *out, Clock clock)
    : ForwardingPort(std::move(inner)), m_out(out), m_clock(std::move(clock))
{
    if (!m_clock) {
        // start is captured by value, since the clock is called long after this constructor has
        // returned.
        auto start = std::chrono::steady_clock::now();
        m_clock = [start] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
    }
}

TracePort::~TracePort() { FlushRepeats(); }

std::string TracePort::Stamp() const
{
    char text[32];
    std::snprintf(text, sizeof text, "+%.3f", m_clock());
    return text;
}

void TracePort::FlushRepeats()
{
    if (m_repeats > 0) {
        // The stamp is the time of this line, not of the last repeat.
        std::fprintf(m_out, "trace: %s (the entry above %zu more time%s)\n", Stamp().c_str(),
                     m_repeats, m_repeats == 1 ? "" : "s");
        std::fflush(m_out);
    }
    m_repeats = 0;
}

void TracePort::Entry(const std::vector<std::string> &lines)
{
    // Compared without the stamp, which would make every entry differ. Of three equal timeouts the
    // first is printed and the other two are told later as "2 more times".
    if (lines == m_lastEntry) {
        ++m_repeats;
        return;
    }
    // The count has to come out before the new entry, or "the entry above" would point at the
    // wrong one.
    FlushRepeats();
    m_lastEntry = lines;
    std::string stamp = Stamp();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == 0) {
            std::fprintf(m_out, "trace: %s %s\n", stamp.c_str(), lines[i].c_str());
        } else {
            std::fprintf(m_out, "trace: %s\n", lines[i].c_str());
        }
    }
    // Flushed after each entry, so that the trace reaches up to the last call even if the program
    // ends abruptly.
    std::fflush(m_out);
}

void TracePort::Line(const std::string &head, std::uint32_t status, const std::uint8_t *bytes,
                     std::uint32_t count)
{
    std::string text = head + " -> " + tools::PortStatusName(status);
    std::vector<std::string> lines = tools::HexLines(bytes, count, kBytesPerLine);
    // Bytes that fit one line of 32 stay beside the status; more go on indented lines below. An
    // empty read shows ", 0", while Prepare passes null and shows no count.
    if (lines.size() == 1) {
        text += ", " + std::to_string(count) + ": " + lines[0];
    } else if (lines.size() > 1) {
        text += ", " + std::to_string(count) + ":";
    } else if (bytes != nullptr) {
        text += ", 0";
    }
    // A StreamPort keeps an old error text through later successful reads and writes, so the words
    // are shown for a failing status only.
    if (status != QUILLOR_PORT_OK && !Inner().LastError().empty()) {
        text += " (" + Inner().LastError() + ")";
    }
    std::vector<std::string> entry = {text};
    if (lines.size() > 1) {
        for (const std::string &line : lines) {
            entry.push_back("    " + line);
        }
    }
    Entry(entry);
}

std::uint32_t TracePort::Prepare()
{
    std::uint32_t status = Inner().Prepare();
    const Bytes &drained = Inner().LastDrained();
    std::string head = "prepare";
    if (!drained.empty()) {
        // At most a line of them: the port keeps up to a few kilobytes.
        Bytes shown(drained.begin(),
                    drained.begin() + static_cast<long>(std::min(drained.size(), kBytesPerLine)));
        head += " (dropped " + std::to_string(drained.size()) +
                " stale bytes: " + tools::Hex(shown) +
                (shown.size() < drained.size() ? " ..." : "") + ")";
    }
    Line(head, status, nullptr, 0);
    return status;
}

std::uint32_t TracePort::Read(std::uint8_t *buffer, std::uint32_t capacity, std::uint32_t *count,
                              std::int32_t timeout)
{
    std::uint32_t status = Inner().Read(buffer, capacity, count, timeout);
    // Keeps the dump inside the buffer even if the inner port reports more than capacity. count is
    // read after failures too, so the inner port must set it on every path, as StreamPort does.
    std::uint32_t shown = *count <= capacity ? *count : capacity;
    Line("read " + std::to_string(capacity) + " (" + TimeoutText(timeout) + ")", status, buffer,
         shown);
    return status;
}

std::uint32_t TracePort::Write(const std::uint8_t *data, std::uint32_t length, std::uint32_t *count,
                               std::int32_t timeout)
{
    std::uint32_t status = Inner().Write(data, length, count, timeout);
    // Shows all the bytes offered, not just those taken; a write of 40 of which 32 went still
    // dumps 40 and says "took 32".
    std::vector<std::string> offered = tools::HexLines(data, length, kBytesPerLine);
    std::vector<std::string> entry;
    std::string text = "write " + std::to_string(length) + " (" + TimeoutText(timeout) + ")";
    entry.push_back(text + (offered.size() == 1 ? ": " + offered[0] : ":"));
    if (offered.size() > 1) {
        for (const std::string &line : offered) {
            entry.push_back("    " + line);
        }
    }
    std::string result =
        "  -> " + tools::PortStatusName(status) + ", took " + std::to_string(*count);
    if (status != QUILLOR_PORT_OK && !Inner().LastError().empty()) {
        result += " (" + Inner().LastError() + ")";
    }
    // The result belongs to the entry, so a write counts as a repeat only if its bytes, status,
    // count and error words are all the same.
    entry.push_back(result);
    Entry(entry);
    return status;
}

} // namespace quillor::cli
