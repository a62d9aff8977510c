/*
 * Runs a local web service until a stop signal arrives. RunServeCommand checks the listen address
 * and the inventory, makes an access token, binds the server and prints the address with the
 * token; then a second thread serves while the calling thread watches for the signal. Requests go
 * from the HttpServer to the ServiceApi, which gets at the printers through CommandLineCommands, a
 * thin layer over the functions that the command line itself uses. The objects are built in the
 * order of their dependence, and the shutdown at the end keeps an order of its own.
 */
#include "serve_command.h"

#include <chrono>
#include <iostream>
#include <thread>

#include <CLI/CLI.hpp>

#include "command_handlers.h"
#include "command_line.h"
#include "command_run.h"
#include "escape.h"
#include "http_server.h"
#include "inventory.h"
#include "listen_address.h"
#include "report.h"
#include "request_guard.h"
#include "serve_platform.h"
#include "service_api.h"
#include "shared_options.h"
#include "stop_signals.h"

namespace quillor::cli {
namespace {

// A request on a printer runs as the quillor command runs its command line.
class CommandLineCommands : public PrinterCommands {
public:
    std::optional<int> Parse(int argc, const char *const *argv, Invocation &invocation,
                             std::ostream &out, std::ostream &err) const override
    {
        return ParseCommandLine(argc, argv, invocation, out, err);
    }
    int Run(const CommandCall &call, std::ostream &out, std::ostream &err,
            std::FILE *trace) const override
    {
        return RunPrinterCommandInto(call, out, err, trace);
    }
    std::vector<PrinterOutcome> RunFleet(const std::vector<InventoryPrinter> &printers,
                                         const FleetOptions &options, const PrinterDone &done,
                                         const PrinterText &text) const override
    {
        // The qualified name is needed: a plain RunFleet would find this member first and call
        // itself without end.
        return quillor::cli::RunFleet(printers, options, done, text);
    }
};

// The text is fixed, so a change to a route, a request field or an exit status has to be repeated
// here by hand.
std::string ServeFooter()
{
    return "The first line on stdout is the page's address, with the token after '#': "
           "serving on http://127.0.0.1:PORT/#token=TOKEN. Every /api/ request carries the "
           "token as Authorization: Bearer TOKEN; changes are POST with Content-Type: "
           "application/json.\n\n"
           "API (the objects are those of --json):\n"
           "  GET  /                  the page\n"
           "  GET  /api/ports         quillor ports --json\n"
           "  GET  /api/printers      the printers of --inventory\n"
           "  POST /api/get           {\"port\": PORT}: quillor --json --port PORT get\n"
           "  POST /api/set           {\"port\": PORT, \"settings\": {\"111\": N, ...}, "
           "\"verify\": true}\n"
           "  POST /api/test-print    {\"port\": PORT, \"font\": \"a\"|\"b\"|\"both\"}\n"
           "  POST /api/fleet         {\"command\": \"get\"|\"apply\"|\"test-print\", "
           "\"printers\": [...] (default: --inventory's), \"settings\", \"check\", \"jobs\", "
           "\"font\"}: {\"id\": ID}\n"
           "  GET  /api/fleet/ID/events   the run's JSON lines, as quillor fleet --json, "
           "streamed to the summary\n"
           "  GET  /api/trace/ID      the wire trace of operation ID (the answer of get, set and "
           "test-print names it in X-Quillor-Operation), as --trace shows it\n"
           "  GET  /picture/NAME.png  the page of a test print on sim, as PNG, at the address "
           "that its answer's picture gives (a name of its own, no token needed)\n\n"
           "It runs until Ctrl-C (SIGINT) or SIGTERM, lets every operation end (a printer in "
           "user setting mode is sent the command to leave it) and exits 0. Exit status: 0 "
           "after a stop signal, 1 when it cannot start, 2 usage error.";
}

// The page that --open writes into a file of the user's own: it sends the
// browser on to the address, so that the token stands on no command line.
std::string RedirectPage(const std::string &address)
{
    // The refresh has a delay of 0 seconds, and the link in the body serves a browser that does
    // not follow it.
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
           "<meta http-equiv=\"refresh\" content=\"0;url=" +
           address + "\"><title>Quillor</title></head><body><a href=\"" + address +
           "\">Open the Quillor page</a></body></html>\n";
}

std::string UrlHost(const ListenAddress &address)
{
    return address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
}

} // namespace

// Stores the values without checking them; RunServeCommand checks the address and the inventory,
// so a bad one is reported there, through its Report.
void AddServeOptions(CLI::App &command, Invocation &invocation)
{
    command
        .add_option("--listen", invocation.listen,
                    "the address to listen on: 127.0.0.1:PORT (default 127.0.0.1:0, any free "
                    "port), another 127.x.y.z, [::1]:PORT or localhost:PORT; loopback only")
        ->type_name("ADDRESS");
    command
        .add_option("--inventory", invocation.inventory,
                    "the printers that the page lists and a fleet reaches, as quillor fleet "
                    "--inventory reads them")
        ->type_name("FILE");
    command.add_flag("--open", invocation.openBrowser,
                     "open the page in the browser (through a file that only you may read)");
    command.footer(ServeFooter());
}

// Up to the bound server, each failure goes through report and ends the run: a bad address or
// inventory as a usage error, a missing token or a failed bind as kExitFailed. Once a stop signal
// has ended the service the status is kExitOk, whichever signal it was.
int RunServeCommand(const CommandCall &call)
{
    const Invocation &invocation = call.invocation;
    Report report(std::cout, std::cerr, false);
    report.BeginUnopened(invocation.command, "");
    std::string error;
    std::optional<ListenAddress> address = ParseListenAddress(invocation.listen, error);
    if (!address) {
        report.Refused(kCheckingCommandLine, error, kExitUsage);
        return report.End();
    }
    ServiceSettings settings;
    settings.pictureFolder = MakePictureFolder();
    // Without --inventory the field stays unset and no file is read.
    if (!invocation.inventory.empty()) {
        settings.inventory = LoadInventory(invocation.inventory, error);
        if (!settings.inventory) {
            report.Refused(kCheckingCommandLine, error, kExitUsage);
            return report.End();
        }
    }
    std::optional<AccessToken> token = AccessToken::Generate(error);
    if (!token) {
        report.Refused("making the token", error, kExitFailed);
        return report.End();
    }
    // Declared before api, as api is before server: locals are destroyed in reverse order, so each
    // object outlives the one that was built with it. The handler below holds api by reference and
    // depends on this.
    const CommandLineCommands commands;
    // settings is moved from here and must not be read afterwards.
    ServiceApi api(std::move(settings), commands);
    std::unique_ptr<HttpServer> server = HttpServer::Bind(
        *address, HttpLimits{}, *token,
        [&api](const HttpRequest &request) { return api.Handle(request); }, error);
    if (server == nullptr) {
        report.Refused("listening", error, kExitFailed);
        return report.End();
    }
    const std::string url = "http://" + UrlHost(*address) + ":" + std::to_string(server->Port()) +
                            "/#token=" + token->Text();
    // std::endl flushes, so that a program reading the line through a pipe gets it at once and a
    // failed write shows in the stream state tested next.
    std::cout << "serving on " << url << std::endl;
    if (!std::cout) {
        std::cerr << "quillor: serve: cannot write the address on standard output\n";
        return kExitFailed;
    }
    std::string browserFile;
    if (invocation.openBrowser) {
        // An empty result means success. A browser that cannot be opened is just reported, since
        // the address already stands on standard output.
        std::string opened = OpenInBrowser(RedirectPage(url), browserFile);
        if (!opened.empty()) {
            std::cerr << "quillor: serve: " << opened << "\n";
        }
    }
    // From here to the join there must be no return: destroying a std::thread that is still
    // joinable ends the program through std::terminate.
    std::thread serving([&server] { server->Run(); });
    // Polls, so a signal is noticed up to about 100 ms late; one that came before the loop ends it
    // without a sleep.
    while (StopSignal() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The order matters: a join before Stop would wait on a server that still runs, and the wait
    // for operations starts only after Run has returned. The message below says that every
    // operation has ended, so it has to stay behind that wait.
    server->Stop();
    serving.join();
    api.WaitForOperations();
    RemoveBrowserFile(browserFile);
    std::cerr << "quillor: serve: stopped by " << SignalName(StopSignal())
              << "; every operation has ended" << std::endl;
    return kExitOk;
}

} // namespace quillor::cli
