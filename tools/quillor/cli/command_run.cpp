#include "command_run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>

#include "command_handlers.h"
#include "command_line.h"
#include "command_table.h"
#include "fleet_command.h"
#include "output.h"
#include "port_locator.h"
#include "preview.h"
#include "progress_bar.h"
#include "report.h"
#include "session.h"
#include "settings_input.h"
#include "shared_options.h"
#include "sim_port.h"
#include "stop_signals.h"
#include "tool_platform.h"

namespace quillor::cli {

namespace {

// What a command that reaches the printer checked before the port opened.
struct CheckedInput {
    std::optional<SettingsInput> settings;                    // set
    std::unique_ptr<quillor::sim::PrinterFonts> previewFonts; // test-print --preview
};

// The command's own checks of its input, before the port opens: returns false
// after telling report why the input is refused.
using CheckInput = bool (*)(const CommandCall &call, const PortLocator &locator,
                            CheckedInput &input, Report &report);
// The command on the open session, reported into report.
using Operate = void (*)(const CommandCall &call, const CheckedInput &input, Session &session,
                         ProgressBar &bar, Report &report);

// The end of the whole command (--deadline).
std::chrono::steady_clock::time_point Deadline(const CommandCall &call)
{
    return call.start + std::chrono::milliseconds(call.invocation.deadlineMs);
}

// The waits for the command's own files (--from, --preview): until the
// deadline or a stop signal.
tools::WaitLimits FileWaitLimits(const CommandCall &call)
{
    tools::WaitLimits limits;
    limits.deadline = Deadline(call);
    limits.stopped = [] { return StopSignal() != 0; };
    return limits;
}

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
std::string ParserLine(const std::string &text)
{
    std::string line = text.substr(0, text.find('\n'));
    const std::string prefix = "quillor: ";
    return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line;
}

// Where a command on a printer reports, and what of the process it may use.
struct PrinterRunPlace {
    std::ostream &out;
    std::ostream &err;
    // The command line: the progress bar on a terminal and the deadline's
    // backstop, which ends the process; the service has neither.
    bool wholeProcess;
    // Where the trace of every port call goes, whether or not --trace was
    // given; null: to stderr with --trace only.
    std::FILE *trace = nullptr;
};

// The steps that every command on a printer shares: the port text and the
// command's input checked, the port opened, the command run and reported.
int RunOnPrinter(const CommandCall &call, CheckInput check, Operate operate,
                 const PrinterRunPlace &place)
{
    const Invocation &invocation = call.invocation;
    if (place.wholeProcess) {
        ArmDeadline(invocation);
    }
    // --preview - writes the picture to stdout, the report then to stderr.
    const bool pictureOnStdout = invocation.preview == "-";
    Report report(pictureOnStdout ? place.err : place.out, place.err, invocation.json);
    report.BeginUnopened(invocation.command, invocation.port);

    // Every input is checked before the port is opened: bad input sends nothing.
    std::string error;
    std::optional<PortLocator> locator = ParsePortLocator(invocation.port, error);
    if (!locator) {
        report.Refused(kCheckingCommandLine, error, kExitUsage);
        return report.End();
    }
    CheckedInput input;
    if (check != nullptr && !check(call, *locator, input, report)) {
        return report.End();
    }

    SessionOptions options;
    options.timeoutMs = invocation.timeoutMs;
    options.deadline = Deadline(call);
    options.deadlineMs = invocation.deadlineMs;
    options.trace = invocation.trace || place.trace != nullptr;
    options.traceOut = place.trace != nullptr ? place.trace : stderr;
    std::unique_ptr<Session> session = Session::Open(*locator, options, error);
    if (session == nullptr && StopSignal() != 0) {
        // A stop ended the open's wait (a connect): stopped, not failed.
        report.Stopped(StopSignal(), "nothing was sent to the printer");
        return report.End();
    }
    if (session == nullptr) {
        report.Refused("opening the port", error, kExitFailed);
        return report.End();
    }
    if (StopSignal() != 0) {
        report.Begin(invocation.command, *session);
        report.Stopped(StopSignal(), "nothing was sent to the printer");
        return report.End();
    }

    ProgressBar bar(stderr, place.wholeProcess && !invocation.trace);
    bar.SetLabel(invocation.command);
    report.Begin(invocation.command, *session);
    operate(call, input, *session, bar, report);
    return report.End();
}

ProgressSink ProgressOf(ProgressBar &bar)
{
    return [&bar](int percent) { bar.Update(percent); };
}

void OperateGet(const CommandCall &, const CheckedInput &, Session &session, ProgressBar &bar,
                Report &report)
{
    std::vector<SettingRead> reads = RunGet(session, ProgressOf(bar));
    bar.Clear();
    report.Get(reads);
    if (StopSignal() != 0) {
        report.Stopped(StopSignal(), "");
    }
}

bool CheckSetInput(const CommandCall &call, const PortLocator &, CheckedInput &input,
                   Report &report)
{
    const Invocation &invocation = call.invocation;
    std::string error;
    tools::InputEnd end = tools::InputEnd::Read;
    input.settings = invocation.fromFile.empty()
                         ? ParseAssignments(invocation.assignments, error)
                         : LoadSettingsFile(invocation.fromFile, FileWaitLimits(call), end, error);
    if (end == tools::InputEnd::Stopped) {
        report.Stopped(StopSignal(), "nothing was sent to the printer");
        return false;
    }
    if (!input.settings) {
        // Input that did not come before the deadline is no wrong input.
        report.Refused(kCheckingCommandLine, error,
                       end == tools::InputEnd::Deadline ? kExitFailed : kExitUsage);
        return false;
    }
    return true;
}

void OperateSet(const CommandCall &call, const CheckedInput &input, Session &session,
                ProgressBar &bar, Report &report)
{
    const Invocation &invocation = call.invocation;
    StepOutcome outcome =
        RunSet(session, input.settings->setting, !invocation.noVerify, ProgressOf(bar));
    bar.Clear();
    std::string stopNote = StopSignal() != 0 ? AfterStop(session) : std::string();
    if (outcome.Failed() && StopSignal() != 0 && outcome.leaveAttempt.empty()) {
        // After a stop the guard itself sent the leave command and knows
        // whether the port took it (unless set had sent it before the stop).
        outcome.leftInUserSettingMode = session.Guard().MayBeInUserSettingMode();
    }
    report.Set(*input.settings, outcome);
    if (StopSignal() != 0) {
        report.Stopped(StopSignal(), stopNote);
    }
}

bool CheckTestPrintInput(const CommandCall &call, const PortLocator &locator, CheckedInput &input,
                         Report &report)
{
    const Invocation &invocation = call.invocation;
    if (invocation.preview.empty()) {
        return true;
    }
    if (locator.scheme != &kSimScheme) {
        report.Refused(kCheckingCommandLine, PreviewPortError(invocation.port), kExitUsage);
        return false;
    }
    std::string error;
    input.previewFonts = LoadPreviewFonts(error);
    if (input.previewFonts == nullptr) {
        report.Refused("loading the fonts of the preview", error, kExitFailed);
        return false;
    }
    return true;
}

void OperateTestPrint(const CommandCall &call, const CheckedInput &input, Session &session,
                      ProgressBar &bar, Report &report)
{
    const Invocation &invocation = call.invocation;
    TestPrintOptions print{};
    print.bFontA = invocation.font != "b" ? 1 : 0;
    print.bFontB = invocation.font != "a" ? 1 : 0;
    StepOutcome outcome = RunTestPrint(session, print, ProgressOf(bar));
    bar.Clear();
    report.TestPrint(print, outcome);
    if (input.previewFonts != nullptr && outcome.result == QUILLOR_OK && StopSignal() == 0) {
        // The port was refused before it opened unless it is the virtual
        // printer.
        std::string error = WritePreview(*session.VirtualPrinter(), *input.previewFonts,
                                         invocation.preview, FileWaitLimits(call));
        if (error.empty()) {
            report.Preview(invocation.preview);
        } else {
            report.Error(error);
        }
    }
    if (StopSignal() != 0) {
        report.Stopped(StopSignal(), "");
    }
}

// Parses the command line and runs its command; returns the exit status.
// command: the command, once known.
int Dispatch(int argc, const char *const *argv, std::string &command)
{
    const auto start = std::chrono::steady_clock::now();
    Invocation invocation;
    std::ostringstream parseErrors;
    const std::optional<int> parsed =
        ParseCommandLine(argc, argv, invocation, std::cout, parseErrors);
    if (parsed == kExitOk) {
        return *parsed; // --help, --version; FinishOutput checks what they wrote
    }
    if (parsed) {
        Report report(std::cout, std::cerr, AsksForJson(argc, argv));
        report.BeginUnopened(invocation.command, "");
        report.Refused(kCheckingCommandLine, ParserLine(parseErrors.str()), *parsed);
        return report.End();
    }
    command = invocation.command;
    // Every command that the parser takes has its row, and every row its
    // handler.
    return FindCommand(command)->run(CommandCall{argc, argv, invocation, start});
}

} // namespace

int RunGetCommand(const CommandCall &call)
{
    return RunOnPrinter(call, nullptr, OperateGet, {std::cout, std::cerr, true});
}

int RunSetCommand(const CommandCall &call)
{
    return RunOnPrinter(call, CheckSetInput, OperateSet, {std::cout, std::cerr, true});
}

int RunTestPrintCommand(const CommandCall &call)
{
    return RunOnPrinter(call, CheckTestPrintInput, OperateTestPrint, {std::cout, std::cerr, true});
}

int RunPrinterCommandInto(const CommandCall &call, std::ostream &out, std::ostream &err,
                          std::FILE *trace)
{
    const PrinterRunPlace place{out, err, false, trace};
    const std::string &command = call.invocation.command;
    if (command == "set") {
        return RunOnPrinter(call, CheckSetInput, OperateSet, place);
    }
    if (command == "test-print") {
        return RunOnPrinter(call, CheckTestPrintInput, OperateTestPrint, place);
    }
    return RunOnPrinter(call, nullptr, OperateGet, place);
}

int RunPortsCommandOfThisMachine(const CommandCall &call)
{
    ArmDeadline(call.invocation);
    return RunPortsOfThisMachine(call.invocation.json, std::cout, std::cerr);
}

int RunFleetCommandLine(const CommandCall &call)
{
    int status = RunFleetCommand(call.argc - 1, call.argv + 1, std::cout, std::cerr);
    if (StopSignal() != 0 && status != SignalExitStatus(StopSignal())) {
        // Stopped where nothing told it; a run's report tells its stop itself.
        std::cerr << "quillor: fleet: stopped by " << SignalName(StopSignal()) << "\n";
        return SignalExitStatus(StopSignal());
    }
    return status;
}

int RunHelpCommand(const CommandCall &call)
{
    std::ostringstream errors;
    int status = PrintHelp(call.invocation.helpTopic, std::cout, errors);
    if (status != kExitOk) {
        Report report(std::cout, std::cerr, call.invocation.json);
        report.BeginUnopened(call.invocation.command, "");
        report.Refused(kCheckingCommandLine, ParserLine(errors.str()), status);
        return report.End();
    }
    return status;
}

// An allocation that failed, told as the system's state, not as a fault of
// quillor. Written with fixed texts: the memory for a report may not be there
// (and a JSON value whose allocation fails midway cannot be destroyed safely).
int ReportOutOfMemory(const std::string &command, bool json)
{
    static const char kWhat[] = "out of memory: the system could not give quillor the memory "
                                "it needs; close other programs and run it again";
    const char *name = command.c_str();
    const bool known = *name != '\0';
    if (json) {
        // A command that the parser had not yet told is not known: null.
        const char *quote = known ? "\"" : "";
        std::fprintf(stdout,
                     "{\"command\": %s%s%s, \"port\": null, \"virtual_printer\": null, "
                     "\"ok\": false, \"result\": null, \"result_name\": null, \"error\": "
                     "{\"step\": \"running the command\", \"message\": \"%s\"}, "
                     "\"exit_status\": %d}\n",
                     quote, known ? name : "null", quote, kWhat, kExitFailed);
    }
    std::fprintf(stderr, "quillor: %s%s%s\n", name, known ? ": " : "", kWhat);
    return kExitFailed;
}

// The last resort: an allocation that fails where no exception may pass (a
// destructor, a thread's end) ends the run with the same line and status.
std::terminate_handler g_previousTerminate = nullptr;

[[noreturn]] void TerminateOutOfMemory()
{
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::bad_alloc &) {
            std::fflush(stdout);
            std::fputs("quillor: out of memory: the system could not give quillor the memory it "
                       "needs; close other programs and run it again\n",
                       stderr);
            std::_Exit(kExitFailed);
        } catch (...) {
        }
    }
    (g_previousTerminate != nullptr ? g_previousTerminate : std::abort)();
    std::abort();
}

int RunQuillor(int argc, const char *const *argv)
{
    g_previousTerminate = std::set_terminate(TerminateOutOfMemory);
    // The stop signals were caught before main (stop_signals_at_start.cpp).
    PrepareProcess();
    std::string command;
    int status = kExitFailed;
    try {
        status = Dispatch(argc, argv, command);
    } catch (const std::bad_alloc &) {
        status = ReportOutOfMemory(command, AsksForJson(argc, argv));
    } catch (const std::exception &e) {
        Report report(std::cout, std::cerr, AsksForJson(argc, argv));
        report.BeginUnopened(command, "");
        report.Refused("running the command", std::string("internal error: ") + e.what(),
                       kExitFailed);
        status = report.End();
    }
    return FinishOutput(command, status);
}

} // namespace quillor::cli
