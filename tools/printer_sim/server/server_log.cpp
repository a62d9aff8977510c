/*
 * Turns what the printer and its files report into log lines, and bounds those that the host
 * causes. The observer methods build a text and pass it to Told, which counts it as a repeat,
 * counts it as left out, or charges it to the budget and writes it. Line bypasses both limits.
 * Counts still pending are written before the next line that goes out, and at the start and end of
 * a connection, so the log keeps its order.
 */
#include "server_log.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace quillor::sim {
namespace {

// A repeated line is written with its count at least this often.
constexpr std::int64_t kRepeatReportMs = 1000;

} // namespace

std::int64_t ServerLog::SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ServerLog::ServerLog(std::FILE *out, bool verbose, std::string prefix, Clock clock, bool batched)
    : m_out(out), m_verbose(verbose), m_prefix(std::move(prefix)), m_clock(clock),
      m_batched(batched)
{
    m_budgetAt = m_clock();
}

void ServerLog::Write(const std::string &text)
{
    if (text.size() > kMaxLineBytes) {
        // The dots take 4 of the 400 bytes, so 396 of the text remain; the prefix is not counted.
        std::string cut = text.substr(0, kMaxLineBytes - 4) + " ...";
        std::fprintf(m_out, "quillor-printer-sim: %s%s\n", m_prefix.c_str(), cut.c_str());
    } else {
        std::fprintf(m_out, "quillor-printer-sim: %s%s\n", m_prefix.c_str(), text.c_str());
    }
    if (!m_batched) {
        std::fflush(m_out);
    }
}

void ServerLog::Line(const std::string &text)
{
    FlushRepeats();
    FlushLeftOut();
    // With m_last empty, the next host line is written in full even if it equals the one before
    // this.
    m_last.clear();
    Write(text);
}

void ServerLog::StartConnection()
{
    FlushRepeats();
    FlushLeftOut();
    m_last.clear();
    m_budget = kBurstLines;
    m_budgetAt = m_clock();
}

void ServerLog::EndConnection()
{
    FlushRepeats();
    FlushLeftOut();
    m_last.clear();
}

void ServerLog::FlushRepeats()
{
    if (m_repeats > 0) {
        Write(m_last + " (" + std::to_string(m_repeats) + " more time" +
              (m_repeats == 1 ? "" : "s") + ")");
        m_repeats = 0;
    }
}

void ServerLog::FlushLeftOut()
{
    if (m_leftOut > 0) {
        Write("not logged: " + std::to_string(m_leftOut) + " more line" +
              (m_leftOut == 1 ? "" : "s") + " of this connection (at most " +
              std::to_string(kLinesPerSecond) + " a second are kept)");
        m_leftOut = 0;
    }
}

void ServerLog::Refill(std::int64_t now)
{
    if (now > m_budgetAt) {
        // The budget is fractional: 50 ms earn 50 * 20 / 1000 = 1 line, and an empty budget is
        // full again, at 200, after 10 seconds.
        m_budget = std::min<double>(kBurstLines, m_budget + static_cast<double>(now - m_budgetAt) *
                                                                kLinesPerSecond / 1000.0);
        m_budgetAt = now;
    }
}

bool ServerLog::LeftOut()
{
    // The coming text may repeat m_last, which costs no budget, so it has to be made and compared.
    if (!m_last.empty()) {
        return false;
    }
    Refill(m_clock());
    if (m_budget >= 1) {
        return false;
    }
    ++m_leftOut;
    return true;
}

bool ServerLog::TakeBudget(std::int64_t now)
{
    Refill(now);
    if (m_budget < 1) {
        return false;
    }
    m_budget -= 1;
    return true;
}

void ServerLog::Told(const std::string &text)
{
    std::int64_t now = m_clock();
    if (!m_last.empty() && text == m_last) {
        if (m_repeats == 0) {
            m_repeatsSince = now;
        }
        ++m_repeats;
        // Checked only when a repeat arrives: repeats at 0, 400 and 1000 ms are written at the
        // third, as 3 more times. m_last stays, so counting goes on from zero.
        if (now - m_repeatsSince >= kRepeatReportMs) {
            FlushRepeats();
        }
        return;
    }
    FlushRepeats();
    if (!TakeBudget(now)) {
        ++m_leftOut;
        // An empty m_last lets LeftOut turn down the following lines before their text is built.
        m_last.clear();
        return;
    }
    FlushLeftOut();
    m_last = text;
    Write(text);
}

void ServerLog::OnCommand(const Command &command)
{
    // The filter comes first, so that a command not meant for the log is not counted as left out.
    if ((m_verbose || command.kind == CommandKind::SetValues) && !LeftOut()) {
        Told(Describe(command));
    }
}

void ServerLog::OnNotUnderstood(const Command &command)
{
    if (!LeftOut()) {
        Told(Describe(command));
    }
}

void ServerLog::OnIgnored(const Command &command, const std::string &why)
{
    if (!LeftOut()) {
        Told("ignored: " + Describe(command) + ": " + why);
    }
}

void ServerLog::OnPage(const Page &page)
{
    Told("page " + std::to_string(page.number) + " cut, " + std::to_string(page.lines.size()) +
         " lines");
}

void ServerLog::OnDrop() { Told("dropping the connection (drop-after fault)"); }

void ServerLog::OnStateSaved(const std::string &path, const std::string &error)
{
    Told(error.empty() ? "settings saved to " + path : "settings not saved: " + error);
}

void ServerLog::OnPageWritten(const Page &page, const std::string &path,
                              const std::string &picturePath, const std::string &error)
{
    std::string head = "page " + std::to_string(page.number);
    if (!error.empty()) {
        Told(head + " not written: " + error);
        return;
    }
    Told(head + " written to " + path + (picturePath.empty() ? "" : " and " + picturePath));
}

} // namespace quillor::sim
