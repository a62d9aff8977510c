// The fleet runs of quillor serve: POST /api/fleet starts one on a thread of
// its own with the fleet's own run and report (fleet_run.h, fleet_report.h),
// and GET /api/fleet/ID/events streams its JSON lines, as quillor fleet
// --json writes them, from the first to the summary.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fleet_run.h"
#include "http_server.h"
#include "inventory.h"
#include "port_turns.h"
#include "printer_commands.h"

namespace quillor::cli {

// The lines of one run, kept until the run is forgotten.
class FleetEvents {
public:
    void Add(std::string line);
    void Finish();
    // Waits until line index exists or the run has finished; false once
    // there is no such line and none will come. Each wait is bounded, so
    // that a caller can look at a stop signal meanwhile.
    bool Wait(std::size_t index, std::string &line);

private:
    std::vector<std::string> m_lines;
    bool m_finished = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

struct FleetRequest {
    std::vector<InventoryPrinter> printers;
    FleetOptions options;
    std::string command; // "get", "apply", "test-print"
};

class FleetRuns {
public:
    // commands: how a run reaches its printers; it outlives the runs.
    FleetRuns(PortTurns &turns, const PrinterCommands &commands)
        : m_turns(turns), m_commands(commands)
    {
    }
    ~FleetRuns();

    // Starts request as operation; returns its id, or nullopt with the
    // HTTP status and why (409 a port in use, 429 too many runs).
    std::optional<std::uint64_t> Start(FleetRequest request, std::uint64_t operation, int &status,
                                       std::string &error);
    // The events of run id; null when there is none.
    std::shared_ptr<FleetEvents> Events(std::uint64_t id);
    // Waits for every run to end.
    void WaitForAll();

private:
    struct Run {
        std::shared_ptr<FleetEvents> events;
        std::thread thread;
        bool finished = false;
    };
    void Forget();

    PortTurns &m_turns;
    const PrinterCommands &m_commands;
    std::map<std::uint64_t, Run> m_runs;
    std::mutex m_mutex;
};

// Runs at once, and runs kept for their events after they ended.
inline constexpr std::size_t kFleetRunsAtOnce = 4;
inline constexpr std::size_t kFleetRunsKept = 16;
// Event streams open at once: each holds a worker of the service (half of
// HttpLimits::workers).
inline constexpr int kEventStreamsAtOnce = 16;

} // namespace quillor::cli
