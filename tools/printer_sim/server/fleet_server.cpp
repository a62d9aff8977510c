#include "fleet_server.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "exit_codes.h"
#include "page_store.h"
#include "printer_files.h"
#include "server_log.h"
#include "serving_loop.h"
#include "tcp_listener.h"
#include "virtual_printer.h"

namespace quillor::sim {
namespace {

// Tries so many bases for N consecutive free ports before giving up.
constexpr int kBaseAttempts = 64;
// Descriptors beyond the listening sockets that a fleet needs at least: the
// serving loop's reserve for files, and a few connections.
constexpr unsigned kSpareDescriptors = 40;

// The event loops of a fleet: one per processor that the process may run on,
// at most 8.
unsigned LoopsForThisMachine()
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) {
        return 1;
    }
    return static_cast<unsigned>(std::clamp(CPU_COUNT(&cpus), 1, 8));
}

// One of the --count printers and everything it owns: its port, listener,
// printer, log and files (the serving loop gets a ServedPrinter view of it).
struct OwnedPrinter {
    unsigned port = 0;
    TcpListener listener;
    std::unique_ptr<VirtualPrinter> printer;
    std::unique_ptr<ServerLog> log;
    std::unique_ptr<PrinterFiles> files;
};

unsigned PortOf(const TcpListener &listener)
{
    const std::string &address = listener.Address();
    return static_cast<unsigned>(std::stoul(address.substr(address.rfind(':') + 1)));
}

// The lowest port that the system hands out for outgoing connections (and for
// port 0); below it no connection of another program takes a port of ours.
unsigned EphemeralLow()
{
    unsigned low = 32768;
    if (std::FILE *range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        unsigned read = 0;
        if (std::fscanf(range, "%u", &read) == 1 && read > 1024) {
            low = read;
        }
        std::fclose(range);
    }
    return low;
}

// Listens on count consecutive ports from base; false with error when one
// of them is taken (printers then holds nothing).
bool ListenRun(const FleetServerOptions &options, unsigned base,
               std::vector<OwnedPrinter> &printers, std::string &error)
{
    printers = std::vector<OwnedPrinter>(options.count);
    for (unsigned i = 0; i < options.count; ++i) {
        error = printers[i].listener.Listen(options.listen.host, std::to_string(base + i));
        if (!error.empty()) {
            printers.clear();
            return false;
        }
        printers[i].port = PortOf(printers[i].listener);
    }
    return true;
}

// Listens on count consecutive ports from the given one. Port 0 takes a free
// run: a single printer takes what the system gives; a fleet tries random
// bases below the range of outgoing connections, whose ports come and go
// while it binds, then within it. Returns an error text, empty on success.
std::string ListenAll(const FleetServerOptions &options, std::vector<OwnedPrinter> &printers)
{
    std::string error;
    if (options.listen.port != 0 || options.count == 1) {
        if (options.listen.port + options.count - 1 > 65535) {
            return "the ports from " + std::to_string(options.listen.port) + " run past 65535";
        }
        ListenRun(options, options.listen.port, printers, error);
        return error;
    }
    unsigned low = 1024;
    unsigned high = EphemeralLow();
    if (high < low + options.count) {
        high = 65536;
    }
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < kBaseAttempts; ++attempt) {
        if (attempt == kBaseAttempts / 2) {
            low = 1024;
            high = 65536;
        }
        std::uniform_int_distribution<unsigned> pick(low, high - options.count);
        if (ListenRun(options, pick(random), printers, error)) {
            return {};
        }
    }
    return "found no " + std::to_string(options.count) + " consecutive free ports: " + error;
}

// Loads printer's settings and pages; returns nothing on success, or the exit
// status after telling why not.
std::optional<int> OpenFiles(const FleetServerOptions &options, OwnedPrinter &printer,
                             SettingsTable &settings, std::unique_ptr<PageStore> &pages,
                             std::string &statePath)
{
    std::string name = std::to_string(printer.port);
    statePath = options.stateDir.empty() ? "" : options.stateDir + "/" + name + ".json";
    std::string pagesDir = options.pagesDir.empty() ? "" : options.pagesDir + "/" + name;
    std::string error;
    // The folder of every printer's page folder is made first, as the state
    // file's folder is.
    if (!pagesDir.empty()) {
        if (error = MakeParentDirectories(pagesDir); !error.empty()) {
            std::fprintf(stderr, "quillor-printer-sim: printer %s: %s\n", name.c_str(),
                         error.c_str());
            return tools::kExitFailed;
        }
    }
    FilesFailure failure =
        OpenPrinterFiles(statePath, pagesDir, options.widthDots, settings, pages, error);
    if (failure != FilesFailure::None) {
        std::fprintf(stderr, "quillor-printer-sim: printer %s: %s\n", name.c_str(), error.c_str());
        return failure == FilesFailure::State ? tools::kExitUsage : tools::kExitFailed;
    }
    return std::nullopt;
}

} // namespace

unsigned long long DescriptorsNeeded(unsigned count) { return count + kSpareDescriptors; }

std::string AddPrinterFault(std::map<unsigned, Faults> &faulty, const Faults &base,
                            const std::string &given)
{
    std::size_t colon = given.find(':');
    std::size_t equals = given.find('=', colon == std::string::npos ? 0 : colon);
    std::string number = given.substr(0, colon);
    if (colon == std::string::npos || number.empty() ||
        number.find_first_not_of("0123456789") != std::string::npos || number.size() > 6 ||
        std::stoul(number) == 0) {
        return "--faulty " + given +
               ": give PRINTER:FAULT, e.g. 7:no-reply or 3:drop-after=5 "
               "(printers count from 1)";
    }
    std::string name = given.substr(colon + 1, equals == std::string::npos ? std::string::npos
                                                                           : equals - colon - 1);
    std::string value = equals == std::string::npos ? "" : given.substr(equals + 1);
    unsigned printer = static_cast<unsigned>(std::stoul(number));
    Faults &faults = faulty.emplace(printer, base).first->second;
    if (std::string error = SetFault(faults, name, value); !error.empty()) {
        return "--faulty " + given + ": " + error;
    }
    return {};
}

int ServeFleet(const FleetServerOptions &options)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < DescriptorsNeeded(options.count)) {
            std::fprintf(stderr,
                         "quillor-printer-sim: %u printers need at least %llu open files (a "
                         "listening socket each, and some for connections and files), the limit "
                         "is %llu: raise it (ulimit -n, or LimitNOFILE= of a service)\n",
                         options.count, DescriptorsNeeded(options.count),
                         static_cast<unsigned long long>(limit.rlim_max));
            return tools::kExitFailed;
        }
    }
    for (const auto &entry : options.faulty) {
        if (entry.first > options.count) {
            std::fprintf(stderr, "quillor-printer-sim: --faulty names printer %u of %u\n",
                         entry.first, options.count);
            return tools::kExitUsage;
        }
    }
    std::vector<OwnedPrinter> printers;
    if (std::string error = ListenAll(options, printers); !error.empty()) {
        std::fprintf(stderr, "quillor-printer-sim: %s\n", error.c_str());
        return tools::kExitFailed;
    }
    for (unsigned i = 0; i < options.count; ++i) {
        OwnedPrinter &printer = printers[i];
        SettingsTable settings;
        std::unique_ptr<PageStore> pages;
        std::string statePath;
        if (std::optional<int> status = OpenFiles(options, printer, settings, pages, statePath)) {
            return *status;
        }
        auto own = options.faulty.find(i + 1);
        const Faults &faults = own != options.faulty.end() ? own->second : options.faults;
        printer.printer = std::make_unique<VirtualPrinter>(faults, std::move(settings));
        printer.log = std::make_unique<ServerLog>(stderr, options.verbose,
                                                  "printer " + std::to_string(i + 1) + " (" +
                                                      std::to_string(printer.port) + "): ",
                                                  ServerLog::SteadyMs, true);
        printer.files = std::make_unique<PrinterFiles>(statePath, std::move(pages), *printer.log);
        printer.printer->AddObserver(*printer.log);
        printer.printer->AddObserver(*printer.files);
        if (faults.Any()) {
            printer.log->Line("faults: " + DescribeFaults(faults));
        }
    }
    for (const OwnedPrinter &printer : printers) {
        std::printf("listening on %s\n", printer.listener.Address().c_str());
    }
    std::fflush(stdout);

    ServingOptions serving;
    serving.stream.idleTimeoutMs = options.idleTimeoutMs;
    serving.stream.holdLimitMs = options.holdLimitMs;
    serving.stopFd = options.stopFd;
    serving.loops = LoopsForThisMachine();
    std::vector<ServedPrinter> served;
    for (OwnedPrinter &printer : printers) {
        served.push_back({printer.printer.get(), printer.log.get(), printer.listener.Fd(), -1, "",
                          printer.listener.AcceptsNoDelay()});
    }
    int status = ServePrinters(served, serving);
    std::fprintf(stderr, "quillor-printer-sim: stopped\n");
    return status;
}

} // namespace quillor::sim
