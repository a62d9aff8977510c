#include "fleet_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "font_settings.h"
#include "operations.h"
#include "result_text.h"
#include "session.h"
#include "stop_signals.h"
#include "tool_platform.h"

namespace quillor::cli {
namespace {

// "the printer did not answer in time (QUILLOR_ERR_TIMEOUT, -64); the port
// said: ...".
std::string FailureText(std::int32_t result, const std::string &portError)
{
    std::string text = tools::DescribeResult(result);
    return portError.empty() ? text : text + "; the port said: " + portError;
}

PrinterOutcome Failure(std::string step, std::string message)
{
    PrinterOutcome outcome;
    outcome.status = PrinterStatus::Failed;
    outcome.step = std::move(step);
    outcome.message = std::move(message);
    return outcome;
}

// Reads the four settings into values; on failure fills outcome's step and
// the message of the first failed read, and returns false.
bool ReadSettings(Session &session, const std::string &step, SettingValues &values,
                  PrinterOutcome &outcome)
{
    std::vector<SettingRead> reads = RunGet(session, nullptr);
    for (std::size_t i = 0; i < reads.size(); ++i) {
        if (reads[i].result != QUILLOR_OK) {
            outcome = Failure(step, "setting " + std::to_string(reads[i].number) + ": " +
                                        FailureText(reads[i].result, reads[i].portError));
            outcome.settings = values;
            return false;
        }
        values[i] = reads[i].value;
    }
    return true;
}

// The desired values for one printer: its own overrides replace the fleet's.
FontSetting DesiredFor(const InventoryPrinter &printer, const FontSetting &desired)
{
    FontSetting merged = desired;
    for (const FontSettingInfo &info : kFontSettings) {
        if ((printer.overrides.setting.dwValidMask & info.mask) != 0) {
            merged.*info.field = printer.overrides.setting.*info.field;
            merged.dwValidMask |= info.mask;
        }
    }
    return merged;
}

PrinterOutcome Apply(Session &session, const FontSetting &desired, bool check)
{
    PrinterOutcome outcome;
    SettingValues before{};
    if (!ReadSettings(session, "reading the settings", before, outcome)) {
        return outcome;
    }
    outcome.before = before;
    FontSetting changes{};
    SettingValues wanted = before;
    for (std::size_t i = 0; i < kFontSettings.size(); ++i) {
        const FontSettingInfo &info = kFontSettings[i];
        if ((desired.dwValidMask & info.mask) != 0 && desired.*info.field != *before[i]) {
            changes.*info.field = desired.*info.field;
            changes.dwValidMask |= info.mask;
            wanted[i] = desired.*info.field;
        }
    }
    if (changes.dwValidMask == 0) {
        outcome.status = PrinterStatus::Unchanged;
        outcome.settings = before;
        return outcome;
    }
    if (check) {
        outcome.status = PrinterStatus::Changed;
        outcome.settings = wanted;
        return outcome;
    }
    StepOutcome written = RunSet(session, changes, true, nullptr);
    if (written.result != QUILLOR_OK) {
        outcome =
            Failure("writing the settings: " + written.step,
                    FailureText(written.result, written.portError) + UserSettingModeText(written));
        outcome.before = before;
        outcome.settings = before;
        return outcome;
    }
    // After the read-back: the values written where it showed them, what it
    // read instead, nothing where it could not read; the others as before.
    SettingValues after = wanted;
    for (const SettingDifference &difference : written.readBack->differences) {
        std::size_t i = 0;
        while (kFontSettings[i].number != difference.number) {
            ++i;
        }
        after[i] = difference.result == QUILLOR_OK ? std::optional<std::uint16_t>(difference.read)
                                                   : std::nullopt;
    }
    if (!written.readBack->verified) {
        // A read-back that cannot tell the write from the failure of the
        // line names a step of the write, as a failed write does.
        const ReadBackOutcome &readBack = *written.readBack;
        outcome = Failure(readBack.leftInUserSettingMode ? "writing the settings: " + readBack.step
                                                         : readBack.step,
                          readBack.message + UserSettingModeText(written));
        outcome.before = before;
        outcome.settings = after;
        return outcome;
    }
    outcome.status = PrinterStatus::Changed;
    outcome.settings = after;
    return outcome;
}

PrinterOutcome TestPrintOne(Session &session, const TestPrintOptions &print)
{
    StepOutcome printed = RunTestPrint(session, print, nullptr);
    if (printed.result != QUILLOR_OK) {
        return Failure("printing the chart: " + printed.step,
                       FailureText(printed.result, printed.portError));
    }
    // The chart is printed: a failure from here on is only a warning, so that
    // a run again for the failed printers does not print it twice.
    PrinterOutcome outcome;
    outcome.status = PrinterStatus::Ok;
    PrinterOutcome unread;
    if (!ReadSettings(session, "reading the settings after printing", outcome.settings, unread)) {
        outcome.settings = unread.settings;
        outcome.warning =
            "the chart was printed, but reading the settings after it failed: " + unread.message;
    }
    return outcome;
}

// The workers of one run: which of them are inside a printer's operation,
// where a stop has to wake them from a wait, and how many still run.
class WorkerBoard {
public:
    void Reserve(std::size_t workers) { m_wakeable.assign(workers, false); }
    void Started()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_running;
    }
    void Ended()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        --m_running;
        m_ended.notify_all();
    }
    // Taken under the lock that Watch wakes under: once a worker is not
    // wakeable, no wake reaches it (it may be sending the leave command).
    void SetWakeable(std::size_t worker, bool wakeable)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_wakeable[worker] = wakeable;
    }
    // Until every worker has ended: after a stop, wakes each one inside an
    // operation, again every 50 ms, since a wake just before a wait begins
    // is lost.
    void Watch(std::vector<std::thread> &threads)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        while (m_running > 0) {
            m_ended.wait_for(lock, std::chrono::milliseconds(50));
            if (StopSignal() == 0) {
                continue;
            }
            for (std::size_t w = 0; w < threads.size() && w < m_wakeable.size(); ++w) {
                if (m_wakeable[w]) {
                    WakeFromWait(threads[w]);
                }
            }
        }
    }

private:
    std::mutex m_lock;
    std::condition_variable m_ended;
    std::vector<bool> m_wakeable;
    std::size_t m_running = 0;
};

// One worker's place on the board; without a board (the run's own thread
// works alone) nothing wakes it.
struct WorkerSlot {
    WorkerBoard *board = nullptr;
    std::size_t index = 0;
    void Wakeable(bool wakeable) const
    {
        if (board != nullptr) {
            board->SetWakeable(index, wakeable);
        }
    }
};

// What an operation that a stop signal ended had done, in words, from its
// step: the signal refused every port call from its arrival on.
std::string DoneBeforeStop(const std::string &step)
{
    auto startsWith = [&step](const char *prefix) { return step.rfind(prefix, 0) == 0; };
    if (startsWith("opening the port")) {
        return "nothing was sent";
    }
    if (startsWith(kReadBackStep) || startsWith(kVerifyStep)) {
        return "the values were written, but not read back: run apply again to check them";
    }
    if (startsWith("writing the settings") || startsWith("reading the settings")) {
        return "nothing was written";
    }
    if (startsWith("printing the chart")) {
        return "the chart may be printed in part";
    }
    return "the printer was left as it was";
}

// A printer whose operation a stop signal ended: the step and what was done
// before it. A printer that may be in user setting mode is sent the command
// to leave it, as quillor set does after a stop.
PrinterOutcome Interrupted(PrinterOutcome outcome, GuardedPort &guard, const WorkerSlot &slot)
{
    outcome.status = PrinterStatus::Interrupted;
    std::string text = "stopped by " + SignalName(StopSignal());
    if (!guard.MayBeInUserSettingMode()) {
        outcome.message = text + "; " + DoneBeforeStop(outcome.step);
        return outcome;
    }
    bool valuesSent = guard.TakenSinceEntering() > 0;
    outcome.step = valuesSent ? "writing the settings: sending the values"
                              : "writing the settings: entering user setting mode";
    text += valuesSent ? " while the values were being sent: the printer may have taken some"
                       : " before any value was sent";
    // No wake may cut the leave command short.
    slot.Wakeable(false);
    std::string error = guard.LeaveUserSettingMode();
    outcome.message =
        text + (error.empty()
                    ? "; sent the command to leave user setting mode"
                    : "; the command to leave user setting mode could not be sent (" + error +
                          "): the printer may still be in user setting mode: "
                          "switch it off and on");
    return outcome;
}

PrinterOutcome Operate(Session &session, const InventoryPrinter &printer,
                       const FleetOptions &options)
{
    switch (options.command) {
    case FleetCommand::Get: {
        PrinterOutcome outcome;
        if (ReadSettings(session, "reading the settings", outcome.settings, outcome)) {
            outcome.status = PrinterStatus::Ok;
        }
        return outcome;
    }
    case FleetCommand::Apply:
        return Apply(session, DesiredFor(printer, options.desired), options.check);
    case FleetCommand::TestPrint:
        return TestPrintOne(session, options.print);
    }
    return Failure("running the command", "unknown command");
}

PrinterOutcome RunOne(const InventoryPrinter &printer, const FleetOptions &options,
                      const WorkerSlot &slot)
{
    // Each printer's deadline counts from its own start.
    SessionOptions opening;
    opening.timeoutMs = options.timeoutMs;
    opening.deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(options.deadlineMs);
    opening.deadlineMs = options.deadlineMs;
    std::string error;
    std::unique_ptr<Port> port = OpenPortWithinDeadline(printer.port, opening, error);
    if (port == nullptr) {
        PrinterOutcome failed = Failure("opening the port", error);
        if (StopSignal() != 0) {
            failed.status = PrinterStatus::Interrupted;
            failed.message = "stopped by " + SignalName(StopSignal()) + "; nothing was sent";
        }
        return failed;
    }
    std::unique_ptr<Session> session = Session::Attach(std::move(port), error);
    if (session == nullptr) {
        return Failure("opening the port", error);
    }
    PrinterOutcome outcome = Operate(*session, printer, options);
    if (StopSignal() != 0 && outcome.status == PrinterStatus::Failed) {
        return Interrupted(std::move(outcome), session->Guard(), slot);
    }
    return outcome;
}

} // namespace

const char *PrinterStatusText(PrinterStatus status)
{
    switch (status) {
    case PrinterStatus::Ok:
        return "ok";
    case PrinterStatus::Unchanged:
        return "unchanged";
    case PrinterStatus::Changed:
        return "changed";
    case PrinterStatus::Failed:
        return "failed";
    case PrinterStatus::Interrupted:
        return "interrupted";
    case PrinterStatus::NotStarted:
        return "not_started";
    }
    return "failed";
}

std::vector<PrinterOutcome> RunFleet(const std::vector<InventoryPrinter> &printers,
                                     const FleetOptions &options, const PrinterDone &done,
                                     const PrinterText &text)
{
    std::vector<PrinterOutcome> outcomes(printers.size());
    for (PrinterOutcome &outcome : outcomes) {
        outcome.status = PrinterStatus::NotStarted;
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> outputClosed{false};
    std::mutex doneLock;
    WorkerBoard board;
    auto work = [&](WorkerSlot slot) {
        while (StopSignal() == 0 && !outputClosed) {
            std::size_t i = next++;
            if (i >= printers.size()) {
                break;
            }
            slot.Wakeable(true);
            try {
                outcomes[i] = RunOne(printers[i], options, slot);
            } catch (const std::exception &e) {
                // Out of memory or a thread's resources: this printer alone fails.
                outcomes[i] = Failure("running the command", e.what());
            }
            slot.Wakeable(false);
            if (done) {
                try {
                    const std::string said = text ? text(i, outcomes[i]) : std::string();
                    std::lock_guard<std::mutex> lock(doneLock);
                    if (!done(i, outcomes[i], said)) {
                        outputClosed = true;
                    }
                } catch (...) {
                    // The report checks its own writes; the fleet runs on.
                }
            }
        }
    };
    std::size_t workers =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(options.jobs, 1)), printers.size());
    board.Reserve(workers);
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (std::size_t w = 0; w < workers; ++w) {
        board.Started();
        try {
            threads.emplace_back([&work, &board, w] {
                work(WorkerSlot{&board, w});
                board.Ended();
            });
        } catch (const std::system_error &) {
            // Fewer threads than asked for: those started take all the printers.
            board.Ended();
            break;
        }
    }
    if (threads.empty()) {
        work(WorkerSlot{});
    } else {
        board.Watch(threads);
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    return outcomes;
}

} // namespace quillor::cli
