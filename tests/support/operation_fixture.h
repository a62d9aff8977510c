// An engine created through the exports, bound to a fake printer, with a
// progress recorder registered.
#pragma once

#include <gtest/gtest.h>

#include "Quillor.h"
#include "support/fake_port.h"
#include "support/fake_printer.h"
#include "support/operation_steps.h"
#include "support/progress_recorder.h"
#include "support/recording_platform.h"

namespace quillor::test {

class OperationTest : public PlatformTest {
protected:
    void SetUp() override
    {
        engine = Initialize(&port.Table());
        ASSERT_NE(engine, nullptr);
        ASSERT_EQ(RegisterCallback(engine, ProgressRecorder::Callback, &progress), QUILLOR_OK);
    }
    void TearDown() override { Finalize(&engine); }

    FakePort port;
    FakePrinter printer{port};
    ProgressRecorder progress;
    QuillorHandle engine = nullptr;
};

} // namespace quillor::test
