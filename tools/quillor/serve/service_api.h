// The API of quillor serve: each endpoint runs the same code as the command
// (the command line's own parser and checks, Session, the operations, the
// report, the fleet run) and answers the JSON object that the command's
// --json writes. Errors are {"ok": false, "error": {"step", "message"}}
// with an HTTP status of their class.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fleet_runs.h"
#include "http_server.h"
#include "inventory.h"
#include "port_turns.h"
#include "printer_commands.h"

namespace quillor::cli {

struct ServiceSettings {
    // The printers of --inventory; nullopt when none was given.
    std::optional<std::vector<InventoryPrinter>> inventory;
    // Where the pictures of the in-process virtual printer's pages go (a
    // folder of the user's own); empty: none are drawn.
    std::string pictureFolder;
    // How long a request for a port in use waits for it.
    std::chrono::milliseconds portWait{3000};
};

class ServiceApi {
public:
    // commands: how a printer's request is parsed and run; it outlives the API.
    ServiceApi(ServiceSettings settings, const PrinterCommands &commands);
    // Removes the pictures it wrote, and their folder.
    ~ServiceApi();
    ServiceApi(const ServiceApi &) = delete;
    ServiceApi &operator=(const ServiceApi &) = delete;

    // Answers a request that the guard let through.
    HttpAnswer Handle(const HttpRequest &request);

    // Waits until every operation has ended (after a stop signal they end
    // at their next port call, a printer in user setting mode sent the
    // command to leave it).
    void WaitForOperations()
    {
        m_fleets.WaitForAll();
        m_turns.WaitUntilIdle();
    }

private:
    HttpAnswer Printers() const;
    HttpAnswer OnPrinter(const std::string &command, const std::string &body);
    HttpAnswer StartFleet(const std::string &body);
    HttpAnswer FleetEventStream(const std::string &id);
    HttpAnswer Trace(const std::string &id);
    HttpAnswer Picture(const std::string &fileName);
    // The test-print's answer with "picture", once the page's PNG is there.
    std::string KeepPicture(std::uint64_t operation, const std::string &answer);
    void KeepTrace(std::uint64_t operation, const std::string &command, const std::string &port,
                   std::FILE *trace);

    struct KeptTrace {
        std::string command;
        std::string port;
        std::string text;
    };

    ServiceSettings m_settings;
    const PrinterCommands &m_commands;
    PortTurns m_turns;
    FleetRuns m_fleets{m_turns, m_commands};
    std::atomic<std::uint64_t> m_nextOperation{1};
    std::atomic<int> m_streams{0};
    std::map<std::uint64_t, KeptTrace> m_traces; // the last kTracesKept
    std::mutex m_traceMutex;
    // A picture is reached through a name of its own that only the answer of
    // its test print tells, so that the page's <img> loads it without the
    // token, which an image request cannot carry.
    struct KeptPicture {
        std::string name;
        std::string path;
    };
    std::map<std::uint64_t, KeptPicture> m_pictures; // the last kPicturesKept, by operation
    std::mutex m_pictureMutex;
};

// The traces of the last operations on a printer, each up to kTraceLimit.
inline constexpr std::size_t kTracesKept = 64;
inline constexpr std::size_t kTraceLimit = 1024 * 1024;
inline constexpr std::size_t kPicturesKept = 16;

// {"ok": false, "error": {"step": step, "message": message}} with status.
HttpAnswer ErrorAnswer(int status, const std::string &step, const std::string &message);

} // namespace quillor::cli
