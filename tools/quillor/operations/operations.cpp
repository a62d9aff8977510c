#include "operations.h"

#include <algorithm>

#include "font_settings.h"
#include "hex.h"
#include "result_text.h"
#include "stop_signals.h"

namespace quillor::cli {
namespace {

// Collects the progress of one library call and passes it on.
class ProgressLog {
public:
    ProgressLog(Session &session, ProgressSink sink) : m_session(session)
    {
        m_session.OnProgress([this, sink](int percent) {
            m_values.push_back(percent);
            if (sink) {
                sink(percent);
            }
        });
    }
    ~ProgressLog() { m_session.OnProgress(nullptr); }
    ProgressLog(const ProgressLog &) = delete;
    ProgressLog &operator=(const ProgressLog &) = delete;

    // The last value before a trailing 100 that a failed write still reports.
    int LastBeforeEnd() const
    {
        std::size_t n = m_values.size();
        if (n >= 2 && m_values[n - 1] == 100) {
            return m_values[n - 2];
        }
        return n > 0 ? m_values[n - 1] : -1;
    }
    int Last() const { return m_values.empty() ? -1 : m_values.back(); }

private:
    Session &m_session;
    std::vector<int> m_values;
};

// "the printer answered for setting 112, not 111" when reply is a value
// reply (37 27, the setting in decimal, 1F, ...) for another setting than
// asked; empty otherwise.
std::string OtherSettingText(const Bytes &reply, unsigned asked)
{
    if (reply.size() < 4 || reply[0] != 0x37 || reply[1] != 0x27) {
        return {};
    }
    unsigned number = 0;
    std::size_t at = 2;
    for (; at < reply.size() && at < 8 && reply[at] >= '0' && reply[at] <= '9'; ++at) {
        number = number * 10 + (reply[at] - '0');
    }
    if (at == 2 || at >= reply.size() || reply[at] != 0x1F || number == asked) {
        return {};
    }
    return "the printer answered for setting " + std::to_string(number) + ", not " +
           std::to_string(asked);
}

} // namespace

// The port failed (closed, input/output error, the deadline): the printer
// stopped somewhere after the last thing that it answered.
bool PortFailed(std::int32_t result) { return result == QUILLOR_ERR_PORT_IO; }

std::string SetStep(int lastProgress, std::int32_t result)
{
    // A stream takes the bytes of commands without a reply whether or not
    // the printer still reads them; only the acknowledgement of user setting
    // mode tells how far the printer got. A port failure before it could
    // have come at any command up to it, one after it at any command since.
    if (PortFailed(result)) {
        return lastProgress >= 30 ? "sending the values"
                                  : "initialising the printer and entering user setting mode";
    }
    switch (lastProgress) {
    case 0:
        return "initialising the printer";
    case 10:
        return "entering user setting mode";
    case 30:
        return "sending the values";
    case 80:
        return "leaving user setting mode";
    default:
        return "writing the settings";
    }
}

std::string TestPrintStep(int lastProgress, std::int32_t result)
{
    // Nothing of the test print is answered: a port failure may have come at
    // any command before the one at which the host saw it.
    if (PortFailed(result)) {
        return "sending the chart";
    }
    switch (lastProgress) {
    case 0:
        return "initialising the printer";
    case 10:
        return "cancelling Kanji mode";
    case 20:
        return "printing the font A chart";
    case 50:
        return "printing the font B chart";
    case 90:
        return "cutting the paper and initialising the printer again";
    default:
        return "printing";
    }
}

namespace {

// What the port said about a failed read of setting number, or, for a
// refusal, the setting that the printer answered for.
std::string ReadFailureDetail(Session &session, std::int32_t result, unsigned number)
{
    std::string detail = session.GetPort().LastError();
    if (result == QUILLOR_ERR_DEVICE && detail.empty()) {
        detail = OtherSettingText(session.GetPort().LastReceived(), number);
    }
    return detail;
}

} // namespace

ReadBackOutcome ReadBackWritten(Session &session, const FontSetting &written)
{
    ReadBackOutcome outcome;
    std::string failedRead; // the first read that failed, in words
    std::string differing;  // the settings that read another value
    // Whether the printer itself took what was written before the read-back:
    // the in-process printer takes each write at once; over a stream only a
    // byte that the printer sent in answer to a read tells.
    bool reached = session.VirtualPrinter() != nullptr;
    for (const FontSettingInfo &info : kFontSettings) {
        if ((written.dwValidMask & info.mask) == 0) {
            continue;
        }
        FontSetting read{};
        read.dwValidMask = info.mask;
        std::int32_t result = QUILLOR_OK;
        {
            PortInUse inUse = session.Use();
            result = GetFontSetting(session.Engine(), &read);
        }
        if (result == QUILLOR_OK || !session.GetPort().LastReceived().empty()) {
            reached = true;
        }
        if (result == QUILLOR_OK && read.*info.field == written.*info.field) {
            continue;
        }
        SettingDifference difference;
        difference.number = info.number;
        difference.written = written.*info.field;
        difference.result = result;
        difference.read = read.*info.field;
        outcome.differences.push_back(difference);
        const std::string setting = "setting " + std::to_string(info.number);
        if (result == QUILLOR_OK) {
            differing += (differing.empty() ? "" : ", ") + setting + " reads " +
                         std::to_string(difference.read) + ", not " +
                         std::to_string(difference.written);
        } else if (outcome.result == QUILLOR_OK) {
            outcome.result = result;
            std::string detail = ReadFailureDetail(session, result, info.number);
            failedRead = setting + " could not be read: " + tools::DescribeResult(result) +
                         (detail.empty() ? "" : "; " + detail);
        }
    }
    if (outcome.differences.empty()) {
        outcome.verified = true;
    } else if (outcome.result == QUILLOR_OK) {
        outcome.step = kVerifyStep;
        outcome.message = "the printer did not take what it was sent: " + differing +
                          "; write the values again, and if they still differ, check the "
                          "printer's model and firmware";
    } else if (PortFailed(outcome.result) && !reached && StopSignal() == 0) {
        // The line failed and nothing came back after the values: the
        // bytes that the port took may never have reached the printer, so
        // it may have stopped anywhere since the acknowledgement. (A stop
        // signal ends the reads, not the line.)
        outcome.step = SetStep(30, outcome.result);
        outcome.leftInUserSettingMode = true;
        // What became of user setting mode is told after it (UserSettingModeText).
        outcome.message = "nothing came back after the values: " + failedRead;
    } else {
        // The printer took the leave command before it answered or failed.
        outcome.step = kReadBackStep;
        outcome.message =
            failedRead + (differing.empty() ? "" : "; " + differing) +
            "; the values were sent whole; whether the printer took the values is not "
            "known: read the settings again";
    }
    return outcome;
}

namespace {

// The printer answered a request for a setting: the value, or a reply that
// begins as a value reply does (37 27), also one for another setting or a
// garbled one; not a late acknowledgement of user setting mode, which it
// sent before anything since.
bool AnsweredRequest(std::int32_t result, const Bytes &reply)
{
    return result == QUILLOR_OK || (reply.size() >= 2 && reply[0] == 0x37 && reply[1] == 0x27);
}

// The library does not leave user setting mode once a step after the
// enter command failed: set sends the command to leave it itself when the
// printer may be in the mode and no stop signal came (whose own path sends
// it), unless the port took it whole already. The in-process virtual
// printer takes each write at once; over a stream the port's taking the
// bytes shows nothing, so a written setting is read after it: an answer
// shows that the printer had the command before.
void LeaveAfterFailure(Session &session, const FontSetting &written, StepOutcome &outcome)
{
    if (!outcome.leftInUserSettingMode || StopSignal() != 0) {
        return;
    }
    const char sent[] = "sent the command to leave user setting mode";
    const std::string failure = session.GetPort().LastError();
    std::string error;
    if (session.Guard().MayBeInUserSettingMode()) {
        error = session.Guard().LeaveUserSettingMode();
    }
    if (!error.empty()) {
        // The port's words once: they are the failure's, told before.
        outcome.leaveAttempt = "the command to leave user setting mode could not be sent " +
                               (error == failure ? "either" : "(" + error + ")");
        return;
    }
    if (session.VirtualPrinter() == nullptr) {
        FontSetting read{};
        for (const FontSettingInfo &info : kFontSettings) {
            if (read.dwValidMask == 0 && (written.dwValidMask & info.mask) != 0) {
                read.dwValidMask = info.mask;
            }
        }
        std::int32_t result = QUILLOR_OK;
        {
            PortInUse inUse = session.Use();
            result = GetFontSetting(session.Engine(), &read);
        }
        if (!AnsweredRequest(result, session.GetPort().LastReceived())) {
            std::string detail = session.GetPort().LastError();
            outcome.leaveAttempt = std::string(sent) + ", but the printer did not answer a read " +
                                   "after it (" + tools::DescribeResult(result) +
                                   (detail.empty() ? "" : "; " + detail) + ")";
            return;
        }
    }
    outcome.leftInUserSettingMode = false;
    outcome.leaveAttempt = std::string(sent) + " and the printer took it";
}

} // namespace

std::string UserSettingModeText(const StepOutcome &outcome)
{
    // The values may have been taken unless the printer stopped before them.
    const bool valuesSent = !outcome.certainlyNotWritten;
    const std::string leave =
        outcome.leaveAttempt.empty() ? "; " : "; " + outcome.leaveAttempt + ": ";
    if (outcome.leftInUserSettingMode) {
        return leave + (valuesSent ? kMayBeInUserSettingMode
                                   : "the printer may still be in user setting mode: switch it "
                                     "off and on, or write the settings again");
    }
    if (outcome.leaveAttempt.empty()) {
        return {};
    }
    return leave + (valuesSent ? "it is in normal mode and may or may not have taken the values: "
                                 "write them again"
                               : "it is in normal mode");
}

std::vector<SettingRead> RunGet(Session &session, const ProgressSink &progress)
{
    std::vector<SettingRead> reads;
    int done = 0;
    for (const FontSettingInfo &info : kFontSettings) {
        ProgressLog log(session, [&progress, done](int percent) {
            if (progress) {
                progress((done * 100 + percent) / static_cast<int>(kFontSettings.size()));
            }
        });
        FontSetting setting{};
        setting.dwValidMask = info.mask;
        SettingRead read;
        read.number = info.number;
        {
            PortInUse inUse = session.Use();
            read.result = GetFontSetting(session.Engine(), &setting);
        }
        read.value = setting.*info.field;
        if (read.result != QUILLOR_OK) {
            read.portError = ReadFailureDetail(session, read.result, info.number);
        }
        reads.push_back(read);
        ++done;
    }
    return reads;
}

StepOutcome RunSet(Session &session, const FontSetting &setting, bool verify,
                   const ProgressSink &progress)
{
    StepOutcome outcome;
    {
        ProgressLog log(session, progress);
        FontSetting copy = setting;
        {
            PortInUse inUse = session.Use();
            outcome.result = SetFontSetting(session.Engine(), &copy);
        }
        if (outcome.result != QUILLOR_OK) {
            // A failed write still ends with 100; the value before it tells the step.
            int last = log.LastBeforeEnd();
            outcome.step = SetStep(last, outcome.result);
            // The values are sent only after the acknowledgement (30).
            outcome.certainlyNotWritten = last < 30;
            // A refusal before the values: the printer answered the enter
            // command with something other than its acknowledgement, and
            // stays in normal mode.
            const Bytes &reply = session.GetPort().LastReceived();
            bool refused = outcome.result == QUILLOR_ERR_DEVICE && last < 30 && !reply.empty();
            // Once the enter command went out whole, a printer that did not
            // refuse may be in user setting mode; after the acknowledgement
            // also when the leave command went out, since bytes that the
            // port took before it failed may never have reached the printer.
            outcome.leftInUserSettingMode =
                !refused && (last >= 30 || session.Guard().MayBeInUserSettingMode());
            outcome.portError = session.GetPort().LastError();
            if (refused && outcome.portError.empty()) {
                constexpr std::size_t kShown = 16;
                outcome.portError = "the printer answered " +
                                    tools::Hex(reply.data(), std::min(reply.size(), kShown)) +
                                    (reply.size() > kShown ? " ..." : "") +
                                    ", not the acknowledgement, and stays in normal mode";
            }
            LeaveAfterFailure(session, setting, outcome);
            return outcome;
        }
    }
    if (verify) {
        outcome.readBack = ReadBackWritten(session, setting);
        outcome.leftInUserSettingMode = outcome.readBack->leftInUserSettingMode;
        LeaveAfterFailure(session, setting, outcome);
    }
    return outcome;
}

StepOutcome RunTestPrint(Session &session, const TestPrintOptions &options,
                         const ProgressSink &progress)
{
    ProgressLog log(session, progress);
    TestPrintOptions copy = options;
    StepOutcome outcome;
    {
        PortInUse inUse = session.Use();
        outcome.result = TestPrint(session.Engine(), &copy);
    }
    if (outcome.result != QUILLOR_OK) {
        outcome.step = TestPrintStep(log.Last(), outcome.result);
        outcome.portError = session.GetPort().LastError();
    }
    return outcome;
}

} // namespace quillor::cli
