// The values that `quillor set` is to write: from NUMBER=VALUE arguments or
// from a JSON file in the form that `quillor get --json` writes. Everything is
// checked before the port is opened.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "Quillor.h"

namespace quillor::cli {

struct SettingsInput {
    FontSetting setting{}; // the values, with dwValidMask marking those given
};

// "111=3", "8=0x10" is not accepted: values are decimal from 0 to 65535.
std::optional<SettingsInput> ParseAssignments(const std::vector<std::string> &assignments,
                                              std::string &error);

// The "settings" object of a JSON text, e.g. {"settings": {"111": 3, "8": 1}}.
// A null value, which get --json writes for a setting it could not read, is
// left out; other top-level keys are ignored. name is used in error texts.
std::optional<SettingsInput> ParseSettingsJson(const std::string &text, const std::string &name,
                                               std::string &error);

// The largest file that set --from reads: get --json writes well under 1 KiB.
inline constexpr std::size_t kLargestSettingsFile = 1024 * 1024;

// Reads the file, at most kLargestSettingsFile bytes, and parses it as above.
std::optional<SettingsInput> LoadSettingsFile(const std::string &path, std::string &error);

} // namespace quillor::cli
