// Every port call of every operation's successful run, by position, made to
// answer every port status, busy within and beyond the retry limit, a timeout
// with and without bytes, or preceded by the host closing the port. The
// result, the calls made afterwards and the progress are compared with a
// model of each operation's steps.
#include <functional>
#include <sstream>
#include <string>

#include "operations/operation_fixture.h"

namespace quillor::test {
namespace {

enum class StepKind { Send, Receive };

struct OperationModel {
    std::string name;
    std::function<std::int32_t(QuillorHandle)> run;
    std::vector<StepKind> steps;
    // Reading goes on after a failed read; the other operations stop.
    bool continuesAfterFailure;
    // Steps that belong together: a failure skips the rest of its group.
    std::size_t stepsPerGroup;
    Percents success;
    std::vector<Percents> onFailure; // per step, when the operation stops there
    std::vector<bool> readsValue;    // per step: a receive of a value reply
};

FontSetting g_record;
TestPrintOptions g_options;

const std::vector<OperationModel> &Models()
{
    static const std::vector<OperationModel> models = {
        {"GetFontSetting",
         [](QuillorHandle engine) {
             g_record = {0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, QUILLOR_VALID_ALL};
             return GetFontSetting(engine, &g_record);
         },
         {StepKind::Send, StepKind::Receive, StepKind::Send, StepKind::Receive, StepKind::Send,
          StepKind::Receive, StepKind::Send, StepKind::Receive},
         true,
         2,
         {0, 25, 50, 75, 100},
         {},
         {false, true, false, true, false, true, false, true}},
        {"SetFontSetting",
         [](QuillorHandle engine) {
             g_record = {3, 4, 1, 2, QUILLOR_VALID_ALL};
             return SetFontSetting(engine, &g_record);
         },
         {StepKind::Send, StepKind::Send, StepKind::Receive, StepKind::Send, StepKind::Send},
         false,
         1,
         {0, 10, 30, 80, 100, 100},
         {{0, 100}, {0, 10, 100}, {0, 10, 100}, {0, 10, 30, 100}, {0, 10, 30, 80, 100}},
         {false, false, false, false, false}},
        {"TestPrint",
         [](QuillorHandle engine) {
             g_options = {1, 1};
             return TestPrint(engine, &g_options);
         },
         std::vector<StepKind>(7, StepKind::Send),
         false,
         1,
         {0, 10, 20, 50, 90, 100},
         {{0},
          {0, 10},
          {0, 10, 20},
          {0, 10, 20, 50},
          {0, 10, 20, 50},
          {0, 10, 20, 50, 90},
          {0, 10, 20, 50, 90}},
         std::vector<bool>(7, false)},
    };
    return models;
}

enum class FaultKind { Status, BusyBeyondLimit, TimeoutWithBytes, ClosePort };

struct Fault {
    FaultKind kind;
    std::uint32_t status = 0;
};

struct CallPosition {
    std::size_t step;
    PortCall kind;
    std::size_t firstCallOfGroup;
    std::size_t lastCallOfGroup;
};

// The calls of a successful run: a send is a prepare and a write, a receive
// one read.
std::vector<CallPosition> CallsOf(const OperationModel &model)
{
    std::vector<CallPosition> calls;
    for (std::size_t step = 0; step < model.steps.size(); ++step) {
        if (model.steps[step] == StepKind::Send) {
            calls.push_back({step, PortCall::Prepare, 0, 0});
            calls.push_back({step, PortCall::Write, 0, 0});
        } else {
            calls.push_back({step, PortCall::Read, 0, 0});
        }
    }
    for (CallPosition &call : calls) {
        const std::size_t group = call.step / model.stepsPerGroup;
        bool first = true;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].step / model.stepsPerGroup == group) {
                if (first) {
                    call.firstCallOfGroup = i;
                    first = false;
                }
                call.lastCallOfGroup = i;
            }
        }
    }
    return calls;
}

struct MatrixCase {
    std::size_t model;
    std::size_t call;
    Fault fault;
};

std::string FaultName(const Fault &fault)
{
    std::ostringstream name;
    switch (fault.kind) {
    case FaultKind::Status:
        name << "Status" << std::hex << std::uppercase << fault.status;
        break;
    case FaultKind::BusyBeyondLimit:
        name << "BusyBeyondLimit";
        break;
    case FaultKind::TimeoutWithBytes:
        name << "TimeoutWithBytes";
        break;
    case FaultKind::ClosePort:
        name << "ClosePort";
        break;
    }
    return name.str();
}

void PrintTo(const MatrixCase &c, std::ostream *os)
{
    *os << Models()[c.model].name << "_call" << c.call << "_" << FaultName(c.fault);
}

std::vector<MatrixCase> AllCases()
{
    std::vector<Fault> faults;
    for (std::uint32_t status = 0x80000000u; status <= 0x8000000Bu; ++status) {
        faults.push_back({FaultKind::Status, status}); // 8000000B is unknown
    }
    faults.push_back({FaultKind::Status, 0x00000001u});
    faults.push_back({FaultKind::BusyBeyondLimit});
    faults.push_back({FaultKind::TimeoutWithBytes});
    faults.push_back({FaultKind::ClosePort});

    std::vector<MatrixCase> cases;
    for (std::size_t m = 0; m < Models().size(); ++m) {
        const std::vector<CallPosition> calls = CallsOf(Models()[m]);
        for (std::size_t i = 0; i < calls.size(); ++i) {
            for (const Fault &fault : faults) {
                // Retries beyond the limit exist for writes only, bytes with
                // a timeout for reads only.
                if ((fault.kind == FaultKind::BusyBeyondLimit &&
                     calls[i].kind != PortCall::Write) ||
                    (fault.kind == FaultKind::TimeoutWithBytes &&
                     calls[i].kind != PortCall::Read)) {
                    continue;
                }
                cases.push_back({m, i, fault});
            }
        }
    }
    return cases;
}

std::int32_t Mapped(std::uint32_t status)
{
    switch (status) {
    case 0x80000001u:
    case 0x80000002u:
        return -60;
    case 0x80000003u:
        return -64;
    case 0x80000004u:
        return -45;
    case 0x80000005u:
    case 0x80000006u:
    case 0x80000007u:
    case 0x80000008u:
    case 0x80000009u:
    case 0x8000000Au:
        return -50;
    default:
        return -9999;
    }
}

// What the failing call does to its step: the step's result, how many port
// calls the fault took, and whether the port was closed.
struct StepOutcome {
    std::int32_t result;
    std::size_t calls;
    std::size_t pauses;
};

StepOutcome Expect(const CallPosition &call, const Fault &fault, bool readsValue)
{
    switch (fault.kind) {
    case FaultKind::ClosePort:
        return {-9999, 0, 0};
    case FaultKind::BusyBeyondLimit:
        return {-50, 6, 5};
    case FaultKind::TimeoutWithBytes:
        // Part of a reply ends the receive: no digits behind the value
        // header, or no NUL behind 37 20.
        return {readsValue ? -9991 : -50, 1, 0};
    case FaultKind::Status:
        break;
    }
    if (call.kind == PortCall::Write && fault.status == QUILLOR_PORT_BUSY) {
        return {QUILLOR_OK, 1, 1}; // one busy answer is retried
    }
    if (call.kind == PortCall::Read && fault.status == QUILLOR_PORT_TIMEOUT) {
        return {QUILLOR_OK, 1, 0}; // nothing arrived yet: read again
    }
    return {Mapped(fault.status), 1, 0};
}

class PortFaultMatrixTest : public OperationTest,
                            public ::testing::WithParamInterface<MatrixCase> {};

TEST_P(PortFaultMatrixTest, ResultCallsAndProgressFollowTheModel)
{
    const MatrixCase &c = GetParam();
    const OperationModel &model = Models()[c.model];
    const std::vector<CallPosition> calls = CallsOf(model);
    const CallPosition &at = calls[c.call];

    // The model's call sequence is the real one.
    {
        FakePort probe;
        FakePrinter probePrinter{probe};
        QuillorHandle other = Initialize(&probe.Table());
        ASSERT_EQ(model.run(other), QUILLOR_OK);
        Finalize(&other);
        ASSERT_EQ(probe.Calls().size(), calls.size());
        for (std::size_t i = 0; i < calls.size(); ++i) {
            ASSERT_EQ(probe.Calls()[i].kind, calls[i].kind) << "call " << i;
        }
    }

    switch (c.fault.kind) {
    case FaultKind::ClosePort:
        // The host closes the port between the previous call and this one.
        if (c.call == 0) {
            port.Table().hPort = nullptr;
        } else {
            port.BeforeCall(c.call - 1, [this] { port.Table().hPort = nullptr; });
        }
        break;
    case FaultKind::BusyBeyondLimit:
        for (std::size_t k = 0; k < 6; ++k) {
            port.FailCall(c.call + k, QUILLOR_PORT_BUSY);
        }
        break;
    case FaultKind::TimeoutWithBytes:
        port.FailCall(c.call, QUILLOR_PORT_TIMEOUT,
                      model.readsValue[at.step] ? Bytes{0x37, 0x27} : Bytes{0x37, 0x20});
        break;
    case FaultKind::Status:
        port.FailCall(c.call, c.fault.status);
        break;
    }

    const std::int32_t result = model.run(engine);
    const StepOutcome step = Expect(at, c.fault, model.readsValue[at.step]);

    std::size_t expectedCalls = 0;
    Percents expectedProgress = model.success;
    std::int32_t expectedResult = step.result;
    if (step.result == QUILLOR_OK) {
        expectedCalls = calls.size() + step.calls; // the retry comes on top
    } else if (c.fault.kind == FaultKind::ClosePort) {
        expectedCalls = c.call; // nothing reaches a closed port, now or later
        if (!model.continuesAfterFailure) {
            expectedProgress = model.onFailure[at.step];
        }
    } else if (model.continuesAfterFailure) {
        // The failed read's remaining calls are skipped; the other reads run.
        expectedCalls = calls.size() - (at.lastCallOfGroup - c.call) + (step.calls - 1);
    } else {
        expectedCalls = c.call + step.calls;
        expectedProgress = model.onFailure[at.step];
    }

    EXPECT_EQ(result, expectedResult);
    EXPECT_EQ(port.Calls().size(), expectedCalls);
    EXPECT_EQ(progress.percents, expectedProgress);
    EXPECT_EQ(RecordingPlatform::Sleeps().size(), step.pauses);

    if (model.name == "GetFontSetting") {
        const std::uint16_t fields[] = {g_record.wSetting111, g_record.wSetting112,
                                        g_record.wSetting8, g_record.wSetting9};
        const std::size_t failedRead = at.step / 2;
        for (std::size_t k = 0; k < 4; ++k) {
            const bool lost =
                step.result != QUILLOR_OK &&
                (k == failedRead || (c.fault.kind == FaultKind::ClosePort && k > failedRead));
            EXPECT_EQ(fields[k], lost ? 0xEEEE : k + 1) << "field " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllCalls, PortFaultMatrixTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<MatrixCase> &info) {
                             std::ostringstream name;
                             PrintTo(info.param, &name);
                             return name.str();
                         });

} // namespace
} // namespace quillor::test
