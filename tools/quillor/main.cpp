// quillor: the command line host of the Quillor library for Linux and Windows.
#include <chrono>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "command_line.h"
#include "fleet_command.h"
#include "output.h"
#include "port_locator.h"
#include "preview.h"
#include "progress_bar.h"
#include "report.h"
#include "session.h"
#include "settings_input.h"
#include "sim_port.h"
#include "tool_platform.h"
#include "stop_signals.h"
#ifdef _WIN32
#include "wide_text_win32.h"
#endif

using namespace quillor::cli;

namespace {

const char kCheckingInput[] = "checking the command line";

// What a stop signal left behind, for the report; sends the leave command
// first when the printer may be in user setting mode and the port still works.
std::string AfterStop(Session &session)
{
    GuardedPort &guard = session.Guard();
    if (!guard.MayBeInUserSettingMode()) {
        return {};
    }
    std::string error = guard.LeaveUserSettingMode();
    if (error.empty()) {
        return "sent the command to leave user setting mode";
    }
    return "the command to leave user setting mode could not be sent (" + error +
           "): the printer may still be in user setting mode: switch it off and on";
}

// Runs the command on the open session and reports it into report.
// previewFonts: null unless test-print is to draw a preview of its page.
void Run(const Invocation &invocation, const std::optional<SettingsInput> &input,
         const quillor::sim::PrinterFonts *previewFonts, Session &session, Report &report)
{
    const std::string &command = invocation.command;
    ProgressBar bar(stderr, !invocation.trace);
    bar.SetLabel(command);
    ProgressSink progress = [&bar](int percent) { bar.Update(percent); };
    report.Begin(command, session);
    if (command == "get") {
        std::vector<SettingRead> reads = RunGet(session, progress);
        bar.Clear();
        report.Get(reads);
    } else if (command == "set") {
        StepOutcome outcome = RunSet(session, input->setting, !invocation.noVerify, progress);
        bar.Clear();
        std::string stopNote = StopSignal() != 0 ? AfterStop(session) : std::string();
        if (outcome.result != QUILLOR_OK) {
            // The enter command went out whole and the leave command did not;
            // without a stop, also when the line failed after the
            // acknowledgement, since the bytes that the port took then may
            // never have reached the printer. After a stop the guard itself
            // sent the leave command and knows whether the port took it.
            bool guardSaysSo = session.Guard().MayBeInUserSettingMode();
            outcome.leftInUserSettingMode =
                StopSignal() != 0 ? guardSaysSo : outcome.leftInUserSettingMode || guardSaysSo;
        }
        report.Set(*input, outcome);
        if (StopSignal() != 0) {
            report.Stopped(StopSignal(), stopNote);
        }
        return;
    } else {
        TestPrintOptions print{};
        print.bFontA = invocation.font != "b" ? 1 : 0;
        print.bFontB = invocation.font != "a" ? 1 : 0;
        StepOutcome outcome = RunTestPrint(session, print, progress);
        bar.Clear();
        report.TestPrint(print, outcome);
        if (previewFonts != nullptr && outcome.result == QUILLOR_OK && StopSignal() == 0) {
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
    if (StopSignal() != 0) {
        report.Stopped(StopSignal(), "");
    }
}

// The ports stop every wait at the deadline; this timer ends the process a
// little later should anything else still run then, so that the deadline
// bounds the whole command whatever happens.
void ArmDeadline(const Invocation &invocation)
{
    constexpr long kGraceMs = 1000;
    ArmDeadlineBackstop("quillor: " + invocation.command +
                            ": the command did not end within its deadline of " +
                            std::to_string(invocation.deadlineMs) + " ms (--deadline)\n",
                        static_cast<long>(invocation.deadlineMs) + kGraceMs);
}

// The first line that the command line parser wrote, without "quillor: ".
std::string ParserMessage(const std::string &text)
{
    std::string line = text.substr(0, text.find('\n'));
    const std::string prefix = "quillor: ";
    return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line;
}

// Runs the command line; returns the exit status. command: the command, once
// known.
int Main(int argc, char **argv, std::string &command)
{
    const auto start = std::chrono::steady_clock::now();
    // Many printers at once: a command of its own, with its own options.
    if (argc >= 2 && std::string(argv[1]) == "fleet") {
        command = "fleet";
        int status = RunFleetCommand(argc - 1, argv + 1, std::cout, std::cerr);
        if (StopSignal() != 0) {
            // Every port refused its calls from the signal on.
            std::cerr << "quillor: fleet: stopped by " << SignalName(StopSignal()) << "\n";
            return SignalExitStatus(StopSignal());
        }
        return status;
    }
    Invocation invocation;
    std::ostringstream parseErrors;
    int parsed = ParseCommandLine(argc, argv, invocation, std::cout, parseErrors);
    if (parsed == kExitOk) {
        return parsed; // --help, --version; FinishOutput checks what they wrote
    }
    Report report(std::cout, std::cerr, parsed < 0 ? invocation.json : AsksForJson(argc, argv));
    if (parsed >= 0) {
        report.BeginUnopened(invocation.command, "");
        report.Refused(kCheckingInput, ParserMessage(parseErrors.str()), parsed);
        return report.End();
    }
    command = invocation.command;
    ArmDeadline(invocation);
    if (command == "ports") {
        return RunPortsOfThisMachine(invocation.json, std::cout, std::cerr);
    }
    report.BeginUnopened(command, invocation.port);

    // Every input is checked before the port is opened: bad input sends nothing.
    std::string error;
    std::optional<PortLocator> locator = ParsePortLocator(invocation.port, error);
    if (!locator) {
        report.Refused(kCheckingInput, error, kExitUsage);
        return report.End();
    }
    std::optional<SettingsInput> input;
    if (command == "set") {
        input = invocation.fromFile.empty() ? ParseAssignments(invocation.assignments, error)
                                            : LoadSettingsFile(invocation.fromFile, error);
        if (!input) {
            report.Refused(kCheckingInput, error, kExitUsage);
            return report.End();
        }
    }

    std::unique_ptr<quillor::sim::PrinterFonts> previewFonts;
    if (!invocation.preview.empty()) {
        if (locator->scheme != &kSimScheme) {
            report.Refused(kCheckingInput, PreviewPortError(invocation.port), kExitUsage);
            return report.End();
        }
        previewFonts = LoadPreviewFonts(error);
        if (previewFonts == nullptr) {
            report.Refused("loading the fonts of the preview", error, kExitFailed);
            return report.End();
        }
    }

    SessionOptions options;
    options.timeoutMs = invocation.timeoutMs;
    options.deadline = start + std::chrono::milliseconds(invocation.deadlineMs);
    options.deadlineMs = invocation.deadlineMs;
    options.trace = invocation.trace;
    std::unique_ptr<Session> session = Session::Open(*locator, options, error);
    if (session == nullptr) {
        report.Refused("opening the port", error, kExitFailed);
        return report.End();
    }
    if (StopSignal() != 0) {
        report.Begin(command, *session);
        report.Stopped(StopSignal(), "nothing was sent to the printer");
        return report.End();
    }

    Run(invocation, input, previewFonts.get(), *session, report);
    return report.End();
}

// The command with its arguments as UTF-8.
int RunQuillor(int argc, char **argv)
{
    PrepareProcess();
    CatchStopSignals();
    std::string command;
    int status = kExitFailed;
    try {
        status = Main(argc, argv, command);
    } catch (const std::exception &e) {
        Report report(std::cout, std::cerr, AsksForJson(argc, argv));
        report.BeginUnopened(command, "");
        report.Refused("running the command", std::string("internal error: ") + e.what(),
                       kExitFailed);
        status = report.End();
    }
    return FinishOutput(command, status);
}

} // namespace

#ifdef _WIN32
// Windows hands the arguments over as UTF-16 (wmain, linked with -municode),
// whatever the ANSI code page; the command carries them as UTF-8.
int wmain(int argc, wchar_t **argv)
{
    quillor::tools::Utf8Arguments arguments(argc, argv);
    return RunQuillor(argc, arguments.Argv());
}
#else
int main(int argc, char **argv) { return RunQuillor(argc, argv); }
#endif
