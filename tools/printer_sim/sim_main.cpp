// quillor-printer-sim: the virtual printer as a server, speaking the printer's
// raw byte protocol over TCP (one connection at a time, as network receipt
// printers do) or over a pseudo-terminal.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "faults.h"
#include "page_picture.h"
#include "page_store.h"
#include "printer_fonts.h"
#include "pty_endpoint.h"
#include "server_log.h"
#include "state_file.h"
#include "stream_front.h"
#include "tcp_listener.h"
#include "virtual_printer.h"

namespace {

using namespace quillor::sim;

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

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

// "127.0.0.1:9100" or "[::1]:9100" into host and port.
bool SplitListen(const std::string &text, std::string &host, std::string &port)
{
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 == text.size()) {
        return false;
    }
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    return !host.empty() && port.find_first_not_of("0123456789") == std::string::npos;
}

int ServeTcp(const std::string &host, const std::string &port, VirtualPrinter &printer,
             ServerLog &log, StreamOptions options)
{
    TcpListener listener;
    if (std::string error = listener.Listen(host, port); !error.empty()) {
        log.Line(error);
        return kExitFailed;
    }
    std::printf("listening on %s\n", listener.Address().c_str());
    std::fflush(stdout);
    StreamFront front(printer, options);
    for (;;) {
        std::string peer;
        std::string error;
        int fd = listener.Accept(options.stopFd, peer, error);
        if (fd < 0) {
            if (!error.empty()) {
                log.Line(error);
                return kExitFailed;
            }
            return 0;
        }
        log.Line("connection from " + peer);
        StreamEnd end = front.Serve(fd, error);
        log.Line("connection from " + peer + " ended: " + StreamEndText(end) +
                 (error.empty() ? "" : ": " + error));
        close(fd);
        if (end == StreamEnd::Stopped) {
            return 0;
        }
    }
}

int ServePty(VirtualPrinter &printer, ServerLog &log, StreamOptions options)
{
    PtyEndpoint pty;
    if (std::string error = pty.Open(); !error.empty()) {
        log.Line(error);
        return kExitFailed;
    }
    std::printf("listening on %s\n", pty.SlavePath().c_str());
    std::fflush(stdout);
    options.idleTimeoutMs = 0;
    StreamFront front(printer, options);
    std::string error;
    StreamEnd end = front.Serve(pty.MasterFd(), error);
    log.Line(std::string("terminal ") + pty.SlavePath() + " ended: " + StreamEndText(end) +
             (error.empty() ? "" : ": " + error));
    return end == StreamEnd::Failed ? kExitFailed : 0;
}

int Main(int argc, char **argv)
{
    CLI::App app{
        "quillor-printer-sim: a virtual receipt printer that answers the Quillor library's "
        "commands from the printer's side, over TCP or a pseudo-terminal.",
        "quillor-printer-sim"};
    std::string listen;
    bool pty = false;
    std::string statePath;
    std::string pagesDir;
    int idleTimeoutMs = 30000;
    int paperMm = 80;
    bool verbose = false;
    auto *listenOption = app.add_option("--listen", listen,
                                        "serve TCP on HOST:PORT, e.g. 127.0.0.1:9100 (port 0: any "
                                        "free port); prints \"listening on HOST:PORT\"");
    auto *ptyOption = app.add_flag("--pty", pty,
                                   "serve a new pseudo-terminal instead; prints \"listening on "
                                   "/dev/pts/N\", the path to open as a serial port or device");
    listenOption->excludes(ptyOption);
    app.add_option("--state", statePath,
                   "keep the settings in this JSON file, so that they survive a restart");
    app.add_option("--pages", pagesDir,
                   "write each page that a cut ends into this directory, as text (page-NNNN.txt) "
                   "and as the picture that the print head burns (page-NNNN.png)");
    app.add_option("--paper", paperMm,
                   "the paper width in mm of the pictures: 80 (576 dots) or 58 (384 dots)")
        ->check(CLI::IsMember({80, 58}))
        ->capture_default_str();
    app.add_option("--idle-timeout", idleTimeoutMs,
                   "end a TCP connection after this many milliseconds without a byte (0: never)")
        ->check(CLI::Range(0, 3600000));
    app.add_flag("--verbose", verbose, "log every command, not only the noteworthy ones");

    // One option per fault, bound before parsing; the vector is not resized
    // afterwards, so the bound references stay valid.
    struct FaultOption {
        const FaultInfo *info;
        std::string value;
        bool on = false;
    };
    std::vector<FaultOption> faultOptions;
    for (const FaultInfo *row = kFaultInfo; row->name != nullptr; ++row) {
        faultOptions.push_back({row, {}, false});
    }
    for (FaultOption &option : faultOptions) {
        std::string flag = std::string("--") + option.info->name;
        std::string help = std::string("fault: ") + option.info->help;
        if (option.info->value != nullptr) {
            app.add_option(flag, option.value, help)->type_name(option.info->value);
        } else {
            app.add_flag(flag, option.on, help);
        }
    }
    app.footer("The printer logs on stderr: connections, set values, pages, state saves, and every "
               "byte sequence it does not understand (\"not understood: ...\"). SIGINT or SIGTERM "
               "stops it. Exit status: 0 stopped, 1 failed, 2 usage error.");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        std::printf("%s", app.help().c_str());
        return 0;
    } catch (const CLI::ParseError &e) {
        std::fprintf(stderr, "quillor-printer-sim: %s (see --help)\n", e.what());
        return kExitUsage;
    }
    if (listen.empty() && !pty) {
        std::fprintf(stderr,
                     "quillor-printer-sim: give --listen HOST:PORT or --pty (see --help)\n");
        return kExitUsage;
    }
    std::string host;
    std::string port;
    if (!pty && !SplitListen(listen, host, port)) {
        std::fprintf(stderr, "quillor-printer-sim: --listen needs HOST:PORT, not \"%s\"\n",
                     listen.c_str());
        return kExitUsage;
    }
    Faults faults;
    for (const FaultOption &option : faultOptions) {
        std::string error;
        if (option.info->value != nullptr && app.count(std::string("--") + option.info->name) > 0) {
            error = SetFault(faults, option.info->name, option.value);
        } else if (option.info->value == nullptr && option.on) {
            error = SetFault(faults, option.info->name, "");
        }
        if (!error.empty()) {
            std::fprintf(stderr, "quillor-printer-sim: %s\n", error.c_str());
            return kExitUsage;
        }
    }

    SettingsTable settings = DefaultSettings();
    if (!statePath.empty()) {
        if (std::string error = LoadState(statePath, settings); !error.empty()) {
            std::fprintf(stderr, "quillor-printer-sim: %s\n", error.c_str());
            return kExitUsage;
        }
    }
    std::unique_ptr<PageStore> pages;
    if (!pagesDir.empty()) {
        pages = std::make_unique<PageStore>();
        if (std::string error = pages->Open(pagesDir); !error.empty()) {
            std::fprintf(stderr, "quillor-printer-sim: %s\n", error.c_str());
            return kExitFailed;
        }
        auto fonts = std::make_shared<PrinterFonts>();
        if (std::string error = LoadPrinterFonts(*fonts); !error.empty()) {
            std::fprintf(stderr, "quillor-printer-sim: cannot draw the pages: %s\n", error.c_str());
            return kExitFailed;
        }
        pages->DrawPictures(fonts, paperMm == 58 ? kPrintWidth58mm : kPrintWidth80mm);
    }

    int stopFd = InstallStopPipe();
    VirtualPrinter printer(faults, settings);
    ServerLog log(stderr, statePath, pages.get(), verbose);
    printer.SetObserver(&log);
    log.Line("faults: " + DescribeFaults(faults));
    StreamOptions options;
    options.idleTimeoutMs = idleTimeoutMs;
    options.stopFd = stopFd;
    int status =
        pty ? ServePty(printer, log, options) : ServeTcp(host, port, printer, log, options);
    log.Line("stopped");
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        return Main(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "quillor-printer-sim: internal error: %s\n", e.what());
        return kExitFailed;
    }
}
