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

} // namespace

std::string SetStep(int lastProgress)
{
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

std::string TestPrintStep(int lastProgress)
{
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
        }
        reads.push_back(read);
        ++done;
    }
    return reads;
}

StepOutcome RunSet(Session &session, const FontSetting &setting, const ProgressSink &progress)
{
    ProgressLog log(session, progress);
    FontSetting copy = setting;
    StepOutcome outcome;
    {
        PortInUse inUse = session.Use();
        outcome.result = SetFontSetting(session.Engine(), &copy);
    }
    if (outcome.result != QUILLOR_OK) {
        // A failed write still ends with 100; the value before it tells the step.
        int last = log.LastBeforeEnd();
        outcome.step = SetStep(last);
        outcome.leftInUserSettingMode = last == 30 || last == 80;
        outcome.portError = session.GetPort().LastError();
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
        outcome.step = TestPrintStep(log.Last());
        outcome.portError = session.GetPort().LastError();
    }
    return outcome;
}

} // namespace quillor::cli
