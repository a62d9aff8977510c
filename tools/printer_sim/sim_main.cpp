// quillor-printer-sim: the virtual printer as a server, speaking the printer's
// raw byte protocol over TCP (one connection at a time, as network receipt
// printers do) or over a pseudo-terminal.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "escape.h"
#include "exit_codes.h"
#include "faults.h"
#include "fleet_server.h"
#include "host_port.h"
#include "number_option.h"
#include "parser_message.h"
#include "page_picture.h"
#include "page_store.h"
#include "printer_files.h"
#include "pty_endpoint.h"
#include "server_log.h"
#include "serving_loop.h"
#include "tcp_listener.h"
#include "virtual_printer.h"

namespace {

using namespace quillor::sim;
namespace tools = quillor::tools;

int g_stopWrite = -1;

void OnStopSignal(int)
{
    char byte = 1;
    ssize_t ignored = write(g_stopWrite, &byte, 1);
    (void)ignored;
}

// A pipe that becomes readable when SIGINT or SIGTERM arrives.
int InstallStopPipe()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return -1;
    }
    g_stopWrite = fds[1];
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return fds[0];
}

int ServeTcp(const tools::HostPort &address, VirtualPrinter &printer, ServerLog &log,
             const ServingOptions &options)
{
    TcpListener listener;
    if (std::string error = listener.Listen(address.host, std::to_string(address.port));
        !error.empty()) {
        log.Line(error);
        return tools::kExitFailed;
    }
    std::printf("listening on %s\n", listener.Address().c_str());
    std::fflush(stdout);
    return ServePrinters({{&printer, &log, listener.Fd(), -1, "", listener.AcceptsNoDelay()}},
                         options);
}

int ServePty(VirtualPrinter &printer, ServerLog &log, const ServingOptions &options)
{
    PtyEndpoint pty;
    if (std::string error = pty.Open(); !error.empty()) {
        log.Line(error);
        return tools::kExitFailed;
    }
    std::printf("listening on %s\n", pty.SlavePath().c_str());
    std::fflush(stdout);
    return ServePrinters({{&printer, &log, -1, pty.MasterFd(), pty.SlavePath()}}, options);
}

// What the command line asks for.
struct ServerOptions {
    bool pty = false;
    tools::HostPort listen; // unless pty
    std::string statePath;
    std::string pagesDir;
    int idleTimeoutMs = 30000;
    int holdLimitMs = 10000;
    int paperMm = 80; // the width of the pages' pictures
    bool verbose = false;
    Faults faults;
    // A virtual fleet (fleet_server.h): more than one printer, or printers
    // with faults or state files of their own.
    unsigned count = 1;
    std::string stateDir;
    std::vector<std::string> faulty;
};

// One option per fault of the table. The values are bound before parsing;
// the vector is not resized afterwards, so the bound references stay valid.
// A switch binds nothing: it counts as given. (add_flag with a name and a
// string lvalue would bind the string as the flag's variable, so the help
// of a switch is set on its own.)
class FaultOptions {
public:
    explicit FaultOptions(CLI::App &app) : m_values(kFaultRowCount)
    {
        for (std::size_t i = 0; i < kFaultRowCount; ++i) {
            const FaultRow &row = kFaultRows[i];
            std::string help = std::string("fault: ") + row.help;
            m_options.push_back(
                row.value != nullptr
                    ? app.add_option(Flag(row), m_values[i], help)->type_name(row.value)
                    : app.add_flag(Flag(row))->description(help));
        }
    }

    // Switches on the faults given; returns an error text, empty on success.
    std::string Apply(Faults &faults) const
    {
        for (std::size_t i = 0; i < kFaultRowCount; ++i) {
            if (m_options[i]->count() == 0) {
                continue;
            }
            if (std::string error = SetFault(faults, kFaultRows[i].name, m_values[i]);
                !error.empty()) {
                return error;
            }
        }
        return {};
    }

private:
    static std::string Flag(const FaultRow &row) { return std::string("--") + row.name; }

    std::vector<std::string> m_values;
    std::vector<CLI::Option *> m_options;
};

// The options of the server other than its faults, bound to options; the
// HOST:PORT of --listen is bound to listen, to be checked after parsing.
void AddServerOptions(CLI::App &app, ServerOptions &options, std::string &listen)
{
    auto *listenOption = app.add_option("--listen", listen,
                                        "serve TCP on HOST:PORT, e.g. 127.0.0.1:9100 (port 0: any "
                                        "free port); prints \"listening on HOST:PORT\"");
    auto *ptyOption = app.add_flag("--pty", options.pty,
                                   "serve a new pseudo-terminal instead; prints \"listening on "
                                   "/dev/pts/N\", the path to open as a serial port or device");
    listenOption->excludes(ptyOption);
    app.add_option("--state", options.statePath,
                   "keep the settings in this JSON file, so that they survive a restart");
    app.add_option("--pages", options.pagesDir,
                   "write each page that a cut ends into this directory, as text (page-NNNN.txt) "
                   "and as the picture that the print head burns (page-NNNN.png)");
    tools::AddNumberOption(app, "--paper", options.paperMm, 58, 80, "MM",
                           "the paper width in mm of the pictures: 80 (576 dots) or 58 (384 dots)")
        ->check(CLI::Validator(
            [](std::string &text) {
                return text == "80" || text == "58"
                           ? std::string()
                           : "\"" + tools::EscapeText(tools::Shorten(text, 40)) +
                                 "\" is not a paper width: give 80 or 58";
            },
            ""));
    tools::AddNumberOption(app, "--idle-timeout", options.idleTimeoutMs, 0, 3600000, "MS",
                           "end a TCP connection after this many milliseconds without a byte "
                           "(0: never)");
    tools::AddNumberOption(app, "--hold-limit", options.holdLimitMs, 0, 3600000, "MS",
                           "end a TCP connection that has lasted this many milliseconds as soon "
                           "as another host waits, so that a slow host cannot hold the printer "
                           "(0: never)");
    app.add_flag("--verbose", options.verbose, "log every command, not only the noteworthy ones");
    tools::AddNumberOption(app, "--count", options.count, 1, 20000, "N",
                           "serve N independent printers on N consecutive ports from the "
                           "--listen port (port 0: any free run), one \"listening on\" line each");
    app.add_option("--state-dir", options.stateDir,
                   "keep each printer's settings in DIR/PORT.json (with --count)");
    app.add_option("--faulty", options.faulty,
                   "give one printer of --count a fault of its own: PRINTER:FAULT[=N], printers "
                   "counted from 1, e.g. 7:no-reply (repeatable)");
}

bool IsFleet(const ServerOptions &options)
{
    return options.count != 1 || !options.stateDir.empty() || !options.faulty.empty();
}

// Parses the command line into options. Returns nothing when the server is
// to run, or the exit status when parsing ended it (after --help, or a usage
// error told on stderr).
std::optional<int> ParseServerOptions(int argc, char **argv, ServerOptions &options)
{
    CLI::App app{
        "quillor-printer-sim: a virtual receipt printer that answers the Quillor library's "
        "commands from the printer's side, over TCP or a pseudo-terminal.",
        "quillor-printer-sim"};
    std::string listen;
    AddServerOptions(app, options, listen);
    FaultOptions faultOptions(app);
    app.footer("The printer logs on stderr: connections, set values, pages, state saves, and every "
               "byte sequence it does not understand (\"not understood: ...\"). SIGINT or SIGTERM "
               "stops it. Exit status: 0 stopped, 1 failed, 2 usage error.");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        std::printf("%s", app.help().c_str());
        return tools::kExitOk;
    } catch (const CLI::ParseError &e) {
        std::fprintf(stderr, "quillor-printer-sim: %s (see --help)\n",
                     tools::ParserMessage(e).c_str());
        return tools::kExitUsage;
    }
    if (listen.empty() && !options.pty) {
        std::fprintf(stderr,
                     "quillor-printer-sim: give --listen HOST:PORT or --pty (see --help)\n");
        return tools::kExitUsage;
    }
    if (!options.pty) {
        std::string error;
        std::optional<tools::HostPort> address =
            tools::ParseHostPort(listen, {std::nullopt, 0}, error);
        if (!address) {
            std::fprintf(stderr, "quillor-printer-sim: --listen %s: %s\n", listen.c_str(),
                         error.c_str());
            return tools::kExitUsage;
        }
        options.listen = *address;
    }
    if (std::string error = faultOptions.Apply(options.faults); !error.empty()) {
        std::fprintf(stderr, "quillor-printer-sim: %s\n", error.c_str());
        return tools::kExitUsage;
    }
    if (IsFleet(options) && (options.pty || !options.statePath.empty())) {
        std::fprintf(stderr, "quillor-printer-sim: --count, --state-dir and --faulty serve TCP "
                             "printers with --listen, each with DIR/PORT.json of --state-dir "
                             "instead of --state\n");
        return tools::kExitUsage;
    }
    return std::nullopt;
}

// The printer's settings from the state file, and its page directory.
// Returns nothing when both are ready, or the exit status after telling why
// not.
std::optional<int> LoadPrinter(const ServerOptions &options, SettingsTable &settings,
                               std::unique_ptr<PageStore> &pages)
{
    std::string error;
    unsigned widthDots = options.paperMm == 58 ? kPrintWidth58mm : kPrintWidth80mm;
    FilesFailure failure =
        OpenPrinterFiles(options.statePath, options.pagesDir, widthDots, settings, pages, error);
    if (failure == FilesFailure::Fonts) {
        std::fprintf(stderr, "quillor-printer-sim: cannot draw the pages: %s\n", error.c_str());
        return tools::kExitFailed;
    }
    if (failure != FilesFailure::None) {
        std::fprintf(stderr, "quillor-printer-sim: %s\n", error.c_str());
        // A malformed state file is a wrong argument; a page directory that
        // cannot be made is a failure of the machine.
        return failure == FilesFailure::State ? tools::kExitUsage : tools::kExitFailed;
    }
    return std::nullopt;
}

int Serve(const ServerOptions &options, SettingsTable settings, std::unique_ptr<PageStore> pages)
{
    int stopFd = InstallStopPipe();
    VirtualPrinter printer(options.faults, std::move(settings));
    ServerLog log(stderr, options.verbose, "", ServerLog::SteadyMs, true);
    PrinterFiles files(options.statePath, std::move(pages), log);
    printer.AddObserver(log);
    printer.AddObserver(files);
    log.Line("faults: " + DescribeFaults(options.faults));
    ServingOptions serving;
    serving.stream.idleTimeoutMs = options.idleTimeoutMs;
    serving.stream.holdLimitMs = options.holdLimitMs;
    serving.stopFd = stopFd;
    int status = options.pty ? ServePty(printer, log, serving)
                             : ServeTcp(options.listen, printer, log, serving);
    log.Line("stopped");
    return status;
}

int ServeFleetOf(const ServerOptions &options)
{
    FleetServerOptions fleet;
    fleet.listen = options.listen;
    fleet.count = options.count;
    fleet.stateDir = options.stateDir;
    fleet.pagesDir = options.pagesDir;
    fleet.widthDots = options.paperMm == 58 ? kPrintWidth58mm : kPrintWidth80mm;
    fleet.idleTimeoutMs = options.idleTimeoutMs;
    fleet.holdLimitMs = options.holdLimitMs;
    fleet.verbose = options.verbose;
    fleet.faults = options.faults;
    for (const std::string &given : options.faulty) {
        if (std::string error = AddPrinterFault(fleet.faulty, options.faults, given);
            !error.empty()) {
            std::fprintf(stderr, "quillor-printer-sim: %s\n", error.c_str());
            return tools::kExitUsage;
        }
    }
    fleet.stopFd = InstallStopPipe();
    return ServeFleet(fleet);
}

int Main(int argc, char **argv)
{
    // The log is written a round of the serving loop at a time, not a
    // write a line (the loop flushes before it waits; so does the exit).
    static char logBuffer[1 << 16];
    std::setvbuf(stderr, logBuffer, _IOFBF, sizeof logBuffer);
    ServerOptions options;
    if (std::optional<int> status = ParseServerOptions(argc, argv, options)) {
        return *status;
    }
    if (IsFleet(options)) {
        return ServeFleetOf(options);
    }
    SettingsTable settings;
    std::unique_ptr<PageStore> pages;
    if (std::optional<int> status = LoadPrinter(options, settings, pages)) {
        return *status;
    }
    return Serve(options, std::move(settings), std::move(pages));
}

} // namespace

int main(int argc, char **argv)
{
    try {
        return Main(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "quillor-printer-sim: internal error: %s\n", e.what());
        return tools::kExitFailed;
    }
}
