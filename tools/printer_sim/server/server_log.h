// The virtual printer's server log: one line on stderr for each thing the
// printer does that is worth telling, and for each save of its files.
//
// What a host makes the printer tell is bounded, so that no host can fill
// the disk or slow the printer with its log: a line that repeats the one
// before is counted, not written ("(57 more times)", at least once a second
// while it repeats); past a burst of kBurstLines, a connection gets at most
// kLinesPerSecond lines a second, and what was left out is counted in one
// line ("not logged: ..."); no line is longer than kMaxLineBytes. The lines
// of the server itself (connections, how they ended) are always written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "printer_files.h"
#include "virtual_printer.h"

namespace quillor::sim {

class ServerLog : public PrinterObserver, public FilesListener {
public:
    static constexpr std::size_t kBurstLines = 200;
    static constexpr std::size_t kLinesPerSecond = 20;
    static constexpr std::size_t kMaxLineBytes = 400;

    // A steady clock in milliseconds; tests give their own.
    using Clock = std::int64_t (*)();
    static std::int64_t SteadyMs();

    // verbose logs every command, not only the noteworthy ones. prefix
    // starts every line after the program's name: which printer of a fleet.
    // batched: the lines are left in out's buffer for its owner to flush
    // (the serving loop flushes before it waits), instead of one write each.
    ServerLog(std::FILE *out, bool verbose, std::string prefix = "", Clock clock = SteadyMs,
              bool batched = false);

    // A line of the server itself, always written.
    void Line(const std::string &text);

    // A connection begins (a new budget of lines) and ends (what was counted
    // and not written yet is told).
    void StartConnection();
    void EndConnection();

    void OnCommand(const Command &command) override;
    void OnNotUnderstood(const Command &command) override;
    void OnIgnored(const Command &command, const std::string &why) override;
    void OnPage(const Page &page) override;
    void OnDrop() override;

    void OnStateSaved(const std::string &path, const std::string &error) override;
    void OnPageWritten(const Page &page, const std::string &path, const std::string &picturePath,
                       const std::string &error) override;

private:
    // A line that the host's input caused: collapsed and bounded.
    void Told(const std::string &text);
    // True, and counted, when the next line would be left out whatever it
    // says (no line to repeat, no budget): its text need not be made.
    bool LeftOut();
    void Write(const std::string &text);
    void FlushRepeats();
    void FlushLeftOut();
    void Refill(std::int64_t now);
    bool TakeBudget(std::int64_t now);

    std::FILE *m_out;
    bool m_verbose;
    std::string m_prefix;
    Clock m_clock;
    bool m_batched;
    std::string m_last;        // the last line told, to collapse repeats
    std::size_t m_repeats = 0; // of m_last, not yet written
    std::int64_t m_repeatsSince = 0;
    double m_budget = kBurstLines; // lines that may be written now
    std::int64_t m_budgetAt = 0;
    std::size_t m_leftOut = 0; // lines not written for the budget
};

} // namespace quillor::sim
