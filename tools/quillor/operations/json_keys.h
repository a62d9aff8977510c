// The keys of the one JSON object that quillor writes with --json, as one
// list: --help is made from it, and tests hold the report's output and the
// man page to it, so that a key cannot be written without being documented
// or documented without being written.
#pragma once

#include <cstddef>
#include <string>

namespace quillor::cli {

struct JsonKey {
    // The key's place: "error.step"; "errors[].setting" for a key of the
    // objects of an array. An object whose keys are setting numbers
    // ("settings", "written") is a value, its keys are not listed.
    const char *path;
    // Who writes it: "" for every run, or a command, or one of the groups
    // of kJsonKeyGroups.
    const char *group;
};

extern const JsonKey kJsonKeys[];
extern const std::size_t kJsonKeyCount;

// The text of --help: the keys by group, nested keys in braces.
std::string JsonKeysHelp();

} // namespace quillor::cli
