/*
 * Runs fleet commands on threads of their own and keeps their output lines for readers. Start
 * checks the limit, takes a turn on each printer's port and launches the thread, whose report
 * writes through a LineBuffer into a FleetEvents. A reader gets that object from Events and calls
 * Wait with a rising index until it returns false. FleetRuns' mutex guards the map of runs, while
 * each FleetEvents has a lock of its own, so waiting for lines does not block Start.
 */
#include "fleet_runs.h"

#include <chrono>
#include <ostream>
#include <streambuf>

#include "fleet_report.h"
#include "port_locator.h"

namespace quillor::cli {
namespace {

// An output stream that hands each whole line to events.
class LineBuffer : public std::streambuf {
public:
    explicit LineBuffer(FleetEvents &events) : m_events(events) {}

protected:
    // The buffer sets no put area, so each character arrives here. Text after the last newline
    // stays in m_line and is not handed on, so a line counts once its '\n' is written.
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        if (c == '\n') {
            m_events.Add(std::move(m_line));
            m_line.clear();
        } else {
            m_line += static_cast<char>(c);
        }
        return c;
    }

private:
    FleetEvents &m_events;
    std::string m_line;
};

// The message lines of the report (failures are in the JSON lines too).
class DiscardBuffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

} // namespace

void FleetEvents::Add(std::string line)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(std::move(line));
    }
    m_changed.notify_all();
}

void FleetEvents::Finish()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
    }
    m_changed.notify_all();
}

// True with an empty line means that 200 ms passed without news: ask for the same index again.
// Lines are looked at before m_finished, so a finished run with 3 lines still gives 0 to 2 and
// returns false at 3.
bool FleetEvents::Wait(std::size_t index, std::string &line)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::milliseconds(200),
                       [&] { return index < m_lines.size() || m_finished; });
    if (index < m_lines.size()) {
        line = m_lines[index];
        return true;
    }
    line.clear();
    return !m_finished;
}

// The threads use this object, and destroying a std::thread that is still joinable ends the
// program.
FleetRuns::~FleetRuns() { WaitForAll(); }

std::optional<std::uint64_t> FleetRuns::Start(FleetRequest request, std::uint64_t operation,
                                              int &status, std::string &error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Forget();
    std::size_t running = 0;
    for (const auto &[id, run] : m_runs) {
        running += run.finished ? 0 : 1;
    }
    if (running >= kFleetRunsAtOnce) {
        status = 429;
        error = std::to_string(running) + " fleet runs are under way: start another when one "
                                          "has ended";
        return std::nullopt;
    }
    // One operation at a time on a port: the run holds every port of its
    // printers until it ends.
    auto turns = std::make_shared<std::vector<PortTurn>>();
    for (const InventoryPrinter &printer : request.printers) {
        std::string busy;
        // A wait of zero refuses a busy port at once. The return then destroys the turns taken so
        // far together with their vector.
        std::optional<PortTurn> turn =
            m_turns.Take(PortText(printer.port), operation, "fleet " + request.command,
                         std::chrono::milliseconds(0), busy);
        if (!turn) {
            status = 409;
            error = busy;
            return std::nullopt;
        }
        turns->push_back(std::move(*turn));
    }
    auto events = std::make_shared<FleetEvents>();
    // operation must not be the id of a run still in the map: assigning over a joinable thread
    // ends the program.
    Run &run = m_runs[operation];
    run.events = events;
    run.thread = std::thread([this, request = std::move(request), events, turns, operation] {
        LineBuffer lines(*events);
        std::ostream out(&lines);
        DiscardBuffer discard;
        std::ostream err(&discard);
        FleetReport report(out, err, nullptr, true, request.command, request.options.check,
                           request.printers.size());
        std::vector<PrinterOutcome> outcomes = m_commands.RunFleet(
            request.printers, request.options,
            [&](std::size_t, const PrinterOutcome &outcome, const std::string &line) {
                return report.Done(outcome, line);
            },
            [&](std::size_t index, const PrinterOutcome &outcome) {
                return report.Line(request.printers[index], outcome);
            });
        report.End(request.printers, outcomes);
        out.flush();
        // The turns go before Finish, so whoever sees the end of the stream finds the ports given
        // back. finished is set last, under the lock that Start holds until the thread is stored.
        turns->clear();
        events->Finish();
        std::lock_guard<std::mutex> done(m_mutex);
        m_runs[operation].finished = true;
    });
    return operation;
}

// The shared pointer keeps the lines alive for a reader even when Forget erases the run meanwhile.
std::shared_ptr<FleetEvents> FleetRuns::Events(std::uint64_t id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_runs.find(id);
    return it == m_runs.end() ? nullptr : it->second.events;
}

// The caller holds m_mutex.
void FleetRuns::Forget()
{
    // The oldest finished runs beyond those kept.
    std::size_t finished = 0;
    for (const auto &[id, run] : m_runs) {
        finished += run.finished ? 1 : 0;
    }
    // The map is ordered by id, so the lowest finished ids go first: with 18 finished and 16 kept,
    // two are erased and running ones are skipped.
    for (auto it = m_runs.begin(); it != m_runs.end() && finished > kFleetRunsKept;) {
        if (it->second.finished) {
            // Cannot deadlock under m_mutex: the thread sets finished as its last use of that
            // lock.
            it->second.thread.join();
            it = m_runs.erase(it);
            --finished;
        } else {
            ++it;
        }
    }
}

void FleetRuns::WaitForAll()
{
    // Joined outside the lock, because each thread needs m_mutex to mark its run finished.
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto &[id, run] : m_runs) {
            if (run.thread.joinable()) {
                threads.push_back(std::move(run.thread));
            }
        }
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
}

} // namespace quillor::cli
