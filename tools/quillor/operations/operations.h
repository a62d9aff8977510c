// The three operations of the quillor command on an open session, named as
// its command line names them (get, set, test-print): each calls the library
// and says, for a failure, at which step it stopped.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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

// A written setting whose read-back did not show the value written.
struct SettingDifference {
    unsigned number = 0;
    std::uint16_t written = 0;
    std::int32_t result = QUILLOR_OK; // of the read-back; QUILLOR_OK when it was read
    std::uint16_t read = 0;           // valid when result is QUILLOR_OK
};

// The read-back after writing, shared by set and fleet apply: each written
// setting read with a call of its own and compared with what was written.
struct ReadBackOutcome {
    bool verified = false; // every written setting read, each with its value
    // The library's result of the first read that failed; QUILLOR_OK when
    // every read answered (also when a value differs).
    std::int32_t result = QUILLOR_OK;
    std::vector<SettingDifference> differences; // in the order of kFontSettings
    // When not verified: kReadBackStep (a read failed) or kVerifyStep (every
    // read answered, a value differs), and why, in words.
    std::string step;
    std::string message;
    // The line failed before anything came back after the write: the
    // printer may never have had the leave command.
    bool leftInUserSettingMode = false;
};

ReadBackOutcome ReadBackWritten(Session &session, const FontSetting &written);

struct StepOutcome {
    // The library's result of the operation itself (set: of the write).
    std::int32_t result = QUILLOR_OK;
    // For a failure: the step at which the printer stopped, in words, named
    // by what the host can know for certain, so that it is the same in every
    // run (over a stream a write only hands bytes to the kernel).
    std::string step;
    // For a failed set: the printer may stay in user setting mode (the
    // enter command went out whole, nothing shows that the printer left the
    // mode or refused it).
    bool leftInUserSettingMode = false;
    // For a failed set that may have left the printer in user setting mode:
    // what became of the command to leave it that set then sent itself
    // ("sent the command to leave user setting mode and the printer took
    // it"); empty when it was not sent (none needed, or a stop signal came,
    // whose own path sends it).
    std::string leaveAttempt;
    // For a failed write: certainly nothing was written (the printer stopped
    // before the values were sent).
    bool certainlyNotWritten = false;
    std::string portError; // what the port said about a failure, if anything
    // set without --no-verify, after a write that went out whole.
    std::optional<ReadBackOutcome> readBack;

    // set: the written settings were read back and each showed its value.
    bool Verified() const { return readBack && readBack->verified; }
    // The operation failed, or its read-back did not confirm it.
    bool Failed() const { return result != QUILLOR_OK || (readBack && !readBack->verified); }
};

// set: writes the values that setting marks valid; with verify, reads each
// written setting back (ReadBackWritten) after a write that went out whole.
StepOutcome RunSet(Session &session, const FontSetting &setting, bool verify,
                   const ProgressSink &progress);

// test-print: prints the chart in the fonts that options ask for and cuts the paper.
StepOutcome RunTestPrint(Session &session, const TestPrintOptions &options,
                         const ProgressSink &progress);

// What a failed set says of user setting mode and what to do, after the
// failure itself: "; the printer may still be in user setting mode: ...",
// "; sent the command to leave user setting mode and the printer took it:
// it is in normal mode ..."; empty when the printer was not in the mode.
std::string UserSettingModeText(const StepOutcome &outcome);

// The step that a set or a test-print failed at, from the last progress
// value reported before the failure and the library's result.
std::string SetStep(int lastProgress, std::int32_t result);
std::string TestPrintStep(int lastProgress, std::int32_t result);

// The steps of set that are not the library's own.
inline constexpr const char *kReadBackStep = "reading the written settings back";
inline constexpr const char *kVerifyStep = "verifying the written settings";

// What a set that failed after the acknowledgement says of the printer.
inline constexpr const char *kMayBeInUserSettingMode =
    "the printer may still be in user setting mode and may or may not have taken the values: "
    "write them again, or switch it off and on";

} // namespace quillor::cli
