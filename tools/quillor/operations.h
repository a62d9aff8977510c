// The three operations of the quillor command on an open session, named as
// its command line names them (get, set, test-print): each calls the library
// and says, for a failure, at which step it stopped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Quillor.h"
#include "session.h"

namespace quillor::cli {

// Called with the overall percentage of the operation.
using ProgressSink = std::function<void(int)>;

struct SettingRead {
    unsigned number = 0;
    std::int32_t result = QUILLOR_OK;
    std::uint16_t value = 0; // valid when result is QUILLOR_OK
    std::string portError;   // what the port said about a failure, if anything
};

// get: reads the four settings, each with a call of its own, so that a failure is
// told for the setting it belongs to. Every setting is tried.
std::vector<SettingRead> RunGet(Session &session, const ProgressSink &progress);

struct StepOutcome {
    std::int32_t result = QUILLOR_OK;
    // For a failure: the step at which the printer stopped, in words.
    std::string step;
    // For a failed write: the printer had acknowledged user setting mode, so
    // it stays in that mode.
    bool leftInUserSettingMode = false;
    std::string portError; // what the port said about a failure, if anything
};

// set: writes the values that setting marks valid.
StepOutcome RunSet(Session &session, const FontSetting &setting, const ProgressSink &progress);

// test-print: prints the chart in the fonts that options ask for and cuts the paper.
StepOutcome RunTestPrint(Session &session, const TestPrintOptions &options,
                         const ProgressSink &progress);

// The step that a set or a test-print failed at, from the last progress
// value reported before the failure.
std::string SetStep(int lastProgress);
std::string TestPrintStep(int lastProgress);

} // namespace quillor::cli
