// An engine created through the exports, bound to a fake printer, with a
// progress recorder registered.
#pragma once

#include <gtest/gtest.h>

#include "Quillor.h"
#include "support/fake_port.h"
#include "support/fake_printer.h"
#include "support/progress_recorder.h"
#include "support/recording_platform.h"

namespace quillor::test {

using Percents = std::vector<std::int32_t>;

// Base for the operation tests. The printer is built on the port, so the port must be declared
// before it; both, and the recorder, outlive the engine, which TearDown finalizes.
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
    // Null until SetUp succeeds, so TearDown has nothing to release if Initialize fails.
    QuillorHandle engine = nullptr;
};

// What the printer receives, written out by hand.
inline const Bytes kInitialize = {0x1B, 0x53, 0x1D, 0x54, 0x00, 0x1B, 0x61, 0x00, 0x1B, 0x21, 0x00};
// Bytes 4 and 5 hold the length of what follows, low byte first: here 3, for 0x01, 0x49 and 0x4E.
inline const Bytes kEnter = {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E};
inline const Bytes kLeave = {0x1D, 0x28, 0x45, 0x04, 0x00, 0x02, 0x4F, 0x55, 0x54};
inline const Bytes kCancelKanji = {0x1C, 0x2E};
inline const Bytes kCut = {0x1D, 0x56, 0x41, 0x00};
inline const Bytes kLineFeed = {0x0A};

// The length 2 covers 0x06 and the setting number; setting 112, for example, ends the command with
// 0x06, 0x70.
inline Bytes Request(std::uint8_t setting) { return {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, setting}; }

// Each operation with all its values, or both fonts.
inline std::int32_t ReadAll(QuillorHandle engine)
{
    FontSetting setting{0, 0, 0, 0, QUILLOR_VALID_ALL};
    return GetFontSetting(engine, &setting);
}

inline std::int32_t WriteAll(QuillorHandle engine)
{
    // Field order is 111, 112, 8, 9, then the mask, which is not the order in which the values are
    // sent.
    FontSetting setting{1, 2, 3, 4, QUILLOR_VALID_ALL};
    return SetFontSetting(engine, &setting);
}

// Any non-zero number selects a font, hence integers and not bool.
inline std::int32_t Print(QuillorHandle engine, std::int32_t fontA, std::int32_t fontB)
{
    TestPrintOptions options{fontA, fontB};
    return TestPrint(engine, &options);
}

inline std::int32_t PrintBoth(QuillorHandle engine) { return Print(engine, 1, 1); }

// Joins the parts in the order given; an empty part adds nothing.
inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

} // namespace quillor::test
