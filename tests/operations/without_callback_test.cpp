// An operation runs the same whether a progress callback is registered or
// not: the same port calls with the same bytes, the same result, the same
// record. The callback only hears about it.
#include <gtest/gtest.h>

#include <optional>

#include "Quillor.h"
#include "support/fake_port.h"
#include "support/fake_printer.h"
#include "support/operation_steps.h"
#include "support/progress_recorder.h"
#include "support/recording_platform.h"

namespace quillor::test {

// The callback itself is checked by comparing its run with one without it.
struct Outcome {
    std::int32_t result = 0;
    std::vector<PortCall> calls;
    std::vector<Bytes> writes;
    FontSetting setting{};
    std::size_t progressReports = 0;
};

namespace {

struct CallbackCase {
    const char *name;
    Operation operation;
    std::optional<std::size_t> failingCall; // this port call fails with an I/O error
    std::int32_t result;
};

void PrintTo(const CallbackCase &c, std::ostream *os) { *os << c.name; }

// One run on a fresh port and engine, with or without a callback.
Outcome RunOnce(const CallbackCase &c, bool withCallback)
{
    FakePort port;
    FakePrinter printer{port};
    printer.settings = {{111, 7}, {112, 8}, {8, 9}, {9, 10}};
    if (c.failingCall) {
        port.FailCall(*c.failingCall, QUILLOR_PORT_IO_ERROR);
    }
    ProgressRecorder recorder;
    Outcome outcome;
    QuillorHandle engine = Initialize(&port.Table());
    if (engine == nullptr) {
        ADD_FAILURE() << "Initialize failed";
        return outcome;
    }
    if (withCallback) {
        EXPECT_EQ(RegisterCallback(engine, ProgressRecorder::Callback, &recorder), QUILLOR_OK);
    }
    outcome.setting = {1, 2, 3, 4, QUILLOR_VALID_ALL};
    TestPrintOptions options{1, 1};
    switch (c.operation) {
    case Operation::GetFontSetting:
        outcome.result = GetFontSetting(engine, &outcome.setting);
        break;
    case Operation::SetFontSetting:
        outcome.result = SetFontSetting(engine, &outcome.setting);
        break;
    case Operation::TestPrint:
        outcome.result = TestPrint(engine, &options);
        EXPECT_EQ(options.bFontA, 1);
        EXPECT_EQ(options.bFontB, 1);
        break;
    }
    Finalize(&engine);
    for (const PortCallRecord &call : port.Calls()) {
        outcome.calls.push_back(call.kind);
    }
    outcome.writes = port.Writes();
    outcome.progressReports = recorder.percents.size();
    return outcome;
}

class WithoutCallbackTest : public PlatformTest,
                            public ::testing::WithParamInterface<CallbackCase> {};

TEST_P(WithoutCallbackTest, RunsExactlyAsWithOne)
{
    const Outcome with = RunOnce(GetParam(), true);
    const Outcome without = RunOnce(GetParam(), false);
    EXPECT_GT(with.progressReports, 0u);
    EXPECT_EQ(without.progressReports, 0u);
    EXPECT_EQ(with.result, GetParam().result);
    EXPECT_EQ(without.result, with.result);
    EXPECT_EQ(without.calls, with.calls);
    EXPECT_EQ(without.writes, with.writes);
    EXPECT_FALSE(with.writes.empty());
    EXPECT_EQ(without.setting.wSetting111, with.setting.wSetting111);
    EXPECT_EQ(without.setting.wSetting112, with.setting.wSetting112);
    EXPECT_EQ(without.setting.wSetting8, with.setting.wSetting8);
    EXPECT_EQ(without.setting.wSetting9, with.setting.wSetting9);
    EXPECT_EQ(without.setting.dwValidMask, with.setting.dwValidMask);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, WithoutCallbackTest,
    ::testing::Values(
        CallbackCase{"GetFontSetting", Operation::GetFontSetting, std::nullopt, QUILLOR_OK},
        // The second read fails: that value is left as it was.
        CallbackCase{"GetFontSettingFailedRead", Operation::GetFontSetting, 5, -60},
        CallbackCase{"SetFontSetting", Operation::SetFontSetting, std::nullopt, QUILLOR_OK},
        // The values command fails: the leave command is not sent.
        CallbackCase{"SetFontSettingFailedWrite", Operation::SetFontSetting, 6, -60},
        CallbackCase{"TestPrint", Operation::TestPrint, std::nullopt, QUILLOR_OK},
        // The font A block fails: nothing follows it.
        CallbackCase{"TestPrintFailedWrite", Operation::TestPrint, 5, -60}),
    [](const ::testing::TestParamInfo<CallbackCase> &info) { return info.param.name; });

} // namespace
} // namespace quillor::test
