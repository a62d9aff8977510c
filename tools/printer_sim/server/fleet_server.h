// A virtual fleet: N independent printers in one process, on N consecutive
// TCP ports, each with its own settings, state file, pages and faults, all
// served by the serving loop (serving_loop.h): one connection at a time each,
// as a printer.
#pragma once

#include <map>
#include <string>

#include "faults.h"
#include "host_port.h"
#include "page_picture.h"

namespace quillor::sim {

struct FleetServerOptions {
    tools::HostPort listen; // the first printer's port; 0: any N consecutive free ports
    unsigned count = 1;
    std::string stateDir; // DIR/PORT.json for each printer; empty for none
    std::string pagesDir; // DIR/PORT/ for each printer; empty for none
    unsigned widthDots = kPrintWidth80mm;
    int idleTimeoutMs = 30000;
    int holdLimitMs = 10000;
    bool verbose = false;
    Faults faults;                     // every printer's
    std::map<unsigned, Faults> faulty; // printer number (1 to count): its own, instead
    int stopFd = -1;
};

// "7:no-reply", "3:drop-after=5": printer 7 (counted from 1) gets that fault,
// added to those already in faulty. Returns an error text, empty on success.
std::string AddPrinterFault(std::map<unsigned, Faults> &faulty, const Faults &base,
                            const std::string &given);

// Listens on the count ports, prints "listening on HOST:PORT" for each, in
// order, and serves until stopFd fires. Returns the exit status.
int ServeFleet(const FleetServerOptions &options);

// How many descriptors a fleet of count printers needs at least: a listening
// socket each, and some for connections, files and logs. A connection takes
// one more while it lasts; when none is left, new connections wait.
unsigned long long DescriptorsNeeded(unsigned count);

} // namespace quillor::sim
