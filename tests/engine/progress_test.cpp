/*
 * Checks how the engine passes progress reports to a host callback. NotifyProgress calls the
 * latest registration with its own user data, and calls nothing when none was made or it has been
 * cleared. The user data points to an object that records the calls, which each test with a
 * callback then compares with the reports it sent.
 */
#include <gtest/gtest.h>

#include "support/fake_port.h"
#include "support/progress_recorder.h"
#include "support/recording_platform.h"
#include "engine/tarvel_engine.h"

namespace quillor {
namespace {

using test::ProgressRecorder;

class ProgressTest : public test::PlatformTest {
protected:
    test::FakePort port;
    CTarvelEngine engine{&port.Table()};
};

TEST_F(ProgressTest, WithoutCallbackNothingIsCalled)
{
    engine.NotifyProgress(50); // must not call through a null pointer
    EXPECT_TRUE(port.Calls().empty());
}

TEST_F(ProgressTest, ReportsGoToTheLatestRegistrationWithItsUserData)
{
    ProgressRecorder first;
    ProgressRecorder second;
    engine.SetProgressCallback(ProgressRecorder::Callback, &first);
    engine.NotifyProgress(0);
    // Replaces the first registration without clearing it; from here on first must receive
    // nothing.
    engine.SetProgressCallback(ProgressRecorder::Callback, &second);
    engine.NotifyProgress(25);
    engine.NotifyProgress(100);
    EXPECT_EQ(first.percents, (std::vector<std::int32_t>{0}));
    EXPECT_EQ(second.percents, (std::vector<std::int32_t>{25, 100}));
}

TEST_F(ProgressTest, ClearingStopsTheReports)
{
    ProgressRecorder recorder;
    engine.SetProgressCallback(ProgressRecorder::Callback, &recorder);
    engine.NotifyProgress(10);
    engine.ClearProgressCallback();
    engine.NotifyProgress(20);
    EXPECT_EQ(recorder.percents, (std::vector<std::int32_t>{10}));
}

// Callback state that ends its own registration in the first report it gets. It holds the engine
// because the callback is static and reaches everything through its user data.
struct SelfClearing {
    CTarvelEngine *engine;
    int calls = 0;

    static std::int32_t QUILLOR_CALL Callback(std::int32_t, void *userData)
    {
        auto *self = static_cast<SelfClearing *>(userData);
        ++self->calls;
        self->engine->ClearProgressCallback(); // takes the lock inside a report
        return 0;
    }
};

TEST_F(ProgressTest, ACallbackMayClearItselfDuringAReport)
{
    SelfClearing self{&engine};
    engine.SetProgressCallback(SelfClearing::Callback, &self);
    // The first report clears the registration, so the second finds none and calls stays at 1. An
    // engine that held a non-recursive lock while calling back would hang here.
    engine.NotifyProgress(0);
    engine.NotifyProgress(10);
    EXPECT_EQ(self.calls, 1);
}

} // namespace
} // namespace quillor
