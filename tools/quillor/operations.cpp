#include "operations.h"

#include "font_settings.h"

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

// Reads back each setting that setting marks valid, one call each, and
// fills outcome: verified, or the differences and the step.
void ReadBack(Session &session, const FontSetting &setting, StepOutcome &outcome)
{
    std::int32_t firstFailure = QUILLOR_OK;
    for (const FontSettingInfo &info : kFontSettings) {
        if ((setting.dwValidMask & info.mask) == 0) {
            continue;
        }
        FontSetting read{};
        read.dwValidMask = info.mask;
        std::int32_t result = QUILLOR_OK;
        {
            PortInUse inUse = session.Use();
            result = GetFontSetting(session.Engine(), &read);
        }
        if (result == QUILLOR_OK && read.*info.field == setting.*info.field) {
            continue;
        }
        SettingDifference difference;
        difference.number = info.number;
        difference.written = setting.*info.field;
        difference.result = result;
        difference.read = read.*info.field;
        outcome.differences.push_back(difference);
        if (result != QUILLOR_OK && firstFailure == QUILLOR_OK) {
            firstFailure = result;
            outcome.portError = session.GetPort().LastError();
            if (result == QUILLOR_ERR_DEVICE && outcome.portError.empty()) {
                outcome.portError = OtherSettingText(session.GetPort().LastReceived(), info.number);
            }
        }
    }
    if (outcome.differences.empty()) {
        outcome.verified = true;
        return;
    }
    outcome.leftInUserSettingMode = false;
    if (PortFailed(firstFailure)) {
        // The port failed after the acknowledgement: as for a failure of the
        // values, the host cannot tell where the printer stopped.
        outcome.result = firstFailure;
        outcome.step = SetStep(30, firstFailure);
        outcome.leftInUserSettingMode = true;
    } else if (firstFailure != QUILLOR_OK) {
        outcome.result = firstFailure;
        outcome.step = kReadBackStep;
        outcome.portError += std::string(outcome.portError.empty() ? "" : "; ") +
                             "whether the printer took the values is not known";
    } else {
        outcome.result = QUILLOR_ERR_DEVICE; // the printer did not take what it was sent
        outcome.step = kVerifyStep;
    }
}

} // namespace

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
            read.portError = session.GetPort().LastError();
            if (read.result == QUILLOR_ERR_DEVICE && read.portError.empty()) {
                read.portError = OtherSettingText(session.GetPort().LastReceived(), info.number);
            }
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
            outcome.leftInUserSettingMode = last >= 30;
            outcome.portError = session.GetPort().LastError();
            return outcome;
        }
    }
    if (verify) {
        ReadBack(session, setting, outcome);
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
