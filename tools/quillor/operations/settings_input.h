// The values that `quillor set` is to write: from NUMBER=VALUE arguments or
// from a JSON file in the form that `quillor get --json` writes. Everything is
// checked before the port is opened.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "text_input.h"

#include "Quillor.h"

namespace quillor::cli {

// set --from reads at most this much: what get --json writes is far smaller,
// so a larger input (a device, a wrong file) is refused without reading it all.
inline constexpr std::size_t kSettingsFileLimit = 1024 * 1024;
// How deep arrays and objects of a settings file may nest (get --json writes
// 3 levels); the file is checked as it is read, never held as a deep tree.
inline constexpr int kSettingsFileDepthLimit = 32;

struct SettingsInput {
    FontSetting setting{}; // the values, with dwValidMask marking those given
    // The settings given, in the user's order (arguments or file).
    std::vector<unsigned> order;
    // --from: settings that the file holds as null, as get --json writes a
    // value it could not read; they are not written.
    std::vector<unsigned> skipped;
};

// "111=3", "8=0x10" is not accepted: values are decimal from 0 to 65535.
std::optional<SettingsInput> ParseAssignments(const std::vector<std::string> &assignments,
                                              std::string &error);

// The "settings" object of a JSON text, e.g. {"settings": {"111": 3, "8": 1}}.
// Other top-level keys are ignored; a key given twice, a value that is not a
// whole number from 0 to 65535 (null: skipped) or nesting deeper than
// kSettingsFileDepthLimit are refused. name is used in error texts.
std::optional<SettingsInput> ParseSettingsJson(const std::string &text, const std::string &name,
                                               std::string &error);

// Reads the file ("-": standard input) up to kSettingsFileLimit and parses it
// as above; a FIFO, a pipe or a terminal is waited for within limits. end
// tells how the reading ended: Stopped and Deadline are no fault of the
// input.
std::optional<SettingsInput> LoadSettingsFile(const std::string &path,
                                              const tools::WaitLimits &limits, tools::InputEnd &end,
                                              std::string &error);
// The same without limits.
std::optional<SettingsInput> LoadSettingsFile(const std::string &path, std::string &error);

} // namespace quillor::cli
