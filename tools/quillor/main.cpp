// quillor: the command line host of the Quillor library for Linux.
#include <chrono>
#include <csignal>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <sys/time.h>
#include <unistd.h>

#include "command_line.h"
#include "fleet_command.h"
#include "port_locator.h"
#include "ports_command.h"
#include "preview.h"
#include "progress_bar.h"
#include "report.h"
#include "session.h"
#include "settings_input.h"
#include "sim_port.h"

using namespace quillor::cli;

namespace {

int Usage(const std::string &command, const std::string &what)
{
    std::cerr << "quillor: " << command << ": " << what << "\n";
    return kExitUsage;
}

// Runs the command on the open session and reports it; returns the exit
// status.
// previewFonts: null unless test-print is to draw a preview of its page.
int Run(const Invocation &invocation, const std::optional<SettingsInput> &input,
        const quillor::sim::PrinterFonts *previewFonts, Session &session)
{
    const std::string &command = invocation.command;
    ProgressBar bar(stderr, !invocation.trace);
    bar.SetLabel(command);
    ProgressSink progress = [&bar](int percent) { bar.Update(percent); };
    Report report(std::cout, std::cerr, invocation.json);
    report.Begin(command, session);
    if (command == "get") {
        std::vector<SettingRead> reads = RunGet(session, progress);
        bar.Clear();
        report.Get(reads);
    } else if (command == "set") {
        StepOutcome outcome = RunSet(session, input->setting, !invocation.noVerify, progress);
        bar.Clear();
        report.Set(input->setting, outcome);
    } else {
        TestPrintOptions print{};
        print.bFontA = invocation.font != "b" ? 1 : 0;
        print.bFontB = invocation.font != "a" ? 1 : 0;
        StepOutcome outcome = RunTestPrint(session, print, progress);
        bar.Clear();
        report.TestPrint(print, outcome);
        if (previewFonts != nullptr && outcome.result == QUILLOR_OK) {
            // The port was refused before it opened unless it is the
            // virtual printer.
            std::string error =
                WritePreview(*session.VirtualPrinter(), *previewFonts, invocation.preview);
            if (error.empty()) {
                report.Preview(invocation.preview);
            } else {
                report.Error(error);
            }
        }
    }
    return report.End();
}

// What the backstop of the deadline writes: made before it is armed, since a
// signal handler may only write.
std::string g_deadlineMessage;

void OnDeadline(int)
{
    ssize_t ignored = write(STDERR_FILENO, g_deadlineMessage.data(), g_deadlineMessage.size());
    (void)ignored;
    _exit(kExitFailed);
}

// The ports stop every wait at the deadline; this timer ends the process a
// little later should anything else still run then, so that the deadline
// bounds the whole command whatever happens.
void ArmDeadlineBackstop(const Invocation &invocation)
{
    constexpr int kGraceMs = 1000;
    g_deadlineMessage = "quillor: " + invocation.command +
                        ": the command did not end within its deadline of " +
                        std::to_string(invocation.deadlineMs) + " ms (--deadline)\n";
    struct sigaction action {};
    action.sa_handler = OnDeadline;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    long total = static_cast<long>(invocation.deadlineMs) + kGraceMs;
    itimerval timer{};
    timer.it_value.tv_sec = total / 1000;
    timer.it_value.tv_usec = (total % 1000) * 1000;
    setitimer(ITIMER_REAL, &timer, nullptr);
}

int Main(int argc, char **argv)
{
    const auto start = std::chrono::steady_clock::now();
    // Many printers at once: a command of its own, with its own options.
    if (argc >= 2 && std::string(argv[1]) == "fleet") {
        return RunFleetCommand(argc - 1, argv + 1, std::cout, std::cerr);
    }
    Invocation invocation;
    int parsed = ParseCommandLine(argc, argv, invocation, std::cout, std::cerr);
    if (parsed >= 0) {
        return parsed;
    }
    const std::string &command = invocation.command;
    ArmDeadlineBackstop(invocation);
    if (command == "ports") {
        // Opens no port: it only looks at what the system lists.
        return RunPortsCommand(SystemRootFromEnvironment(), invocation.json, std::cout, std::cerr);
    }

    // Every input is checked before the port is opened: bad input sends nothing.
    std::string error;
    std::optional<PortLocator> locator = ParsePortLocator(invocation.port, error);
    if (!locator) {
        return Usage(command, error);
    }
    std::optional<SettingsInput> input;
    if (command == "set") {
        input = invocation.fromFile.empty() ? ParseAssignments(invocation.assignments, error)
                                            : LoadSettingsFile(invocation.fromFile, error);
        if (!input) {
            return Usage(command, error);
        }
    }

    std::unique_ptr<quillor::sim::PrinterFonts> previewFonts;
    if (!invocation.preview.empty()) {
        if (locator->scheme != &kSimScheme) {
            return Usage(command, PreviewPortError(invocation.port));
        }
        previewFonts = LoadPreviewFonts(error);
        if (previewFonts == nullptr) {
            std::cerr << "quillor: " << command << ": " << error << "\n";
            return kExitFailed;
        }
    }

    SessionOptions options;
    options.timeoutMs = invocation.timeoutMs;
    options.deadline = start + std::chrono::milliseconds(invocation.deadlineMs);
    options.deadlineMs = invocation.deadlineMs;
    options.trace = invocation.trace;
    std::unique_ptr<Session> session = Session::Open(*locator, options, error);
    if (session == nullptr) {
        std::cerr << "quillor: " << command << ": " << error << "\n";
        return kExitFailed;
    }

    return Run(invocation, input, previewFonts.get(), *session);
}

} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    try {
        return Main(argc, argv);
    } catch (const std::exception &e) {
        std::cerr << "quillor: internal error: " << e.what() << "\n";
        return kExitFailed;
    }
}
