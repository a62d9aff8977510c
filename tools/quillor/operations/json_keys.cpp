/*
 * Holds the table of JSON keys and turns it into the sentence that --help prints. JsonKeysHelp
 * starts with the keys of every run, then adds one part for each other group in the order in which
 * the table first names it. For each part KeysUnder rebuilds the nesting from the flat paths by
 * calling itself with a longer parent, so the order of the rows is the order of the text.
 */
#include "json_keys.h"

#include <vector>

namespace quillor::cli {

// The const array and its count have external linkage only because the header declares them extern
// first.
const JsonKey kJsonKeys[] = {
    {"command", ""},
    {"port", ""},
    {"virtual_printer", ""},
    {"ok", ""},
    {"result", ""},
    {"result_name", ""},
    {"settings", "get"},
    {"errors", "get"},
    {"errors[].setting", "get"},
    {"errors[].result", "get"},
    {"errors[].result_name", "get"},
    {"errors[].message", "get"},
    {"verified", "set"},
    {"written", "set"},
    {"skipped", "set"},
    {"error.left_in_user_setting_mode", "set"},
    {"error.not_written", "set"},
    {"error.differences", "set"},
    {"error.differences[].setting", "set"},
    {"error.differences[].written", "set"},
    {"error.differences[].read", "set"},
    {"fonts", "test-print"},
    {"pages", "test-print"},
    {"pages[].number", "test-print"},
    {"pages[].lines", "test-print"},
    {"preview", "test-print"},
    {"error", "a failure"},
    {"error.step", "a failure"},
    {"error.message", "a failure"},
    {"signal", "after SIGINT, SIGTERM or SIGHUP"},
    {"sim", "the virtual printer"},
    {"sim.state_file", "the virtual printer"},
    {"sim.faults", "the virtual printer"},
    {"sim.complaints", "the virtual printer"},
    {"exit_status", ""},
};
const std::size_t kJsonKeyCount = sizeof kJsonKeys / sizeof kJsonKeys[0];

namespace {

// The keys of group directly under parent ("" for the top), in the order of
// the list, each with its own keys: "error {step, message}".
std::string KeysUnder(const std::string &parent, const std::string &group)
{
    std::vector<std::string> names;
    bool inArray = false;
    for (std::size_t i = 0; i < kJsonKeyCount; ++i) {
        const std::string path = kJsonKeys[i].path;
        // Groups must match exactly, so "error" shows {step, message} under "a failure" and its
        // other keys under "set".
        if (group != kJsonKeys[i].group) {
            continue;
        }
        std::string rest;
        if (parent.empty()) {
            rest = path;
        } else if (path.rfind(parent + "[].", 0) == 0) {
            // The 3 skips "[].": under "errors", "errors[].setting" leaves "setting". One such row
            // makes the whole parent an array.
            rest = path.substr(parent.size() + 3);
            inArray = true;
        } else if (path.rfind(parent + ".", 0) == 0) {
            rest = path.substr(parent.size() + 1);
        } else {
            continue;
        }
        // Cuts at the next level: "error.differences[].read" gives "error" at the top,
        // "differences" under "error". Several rows can give the same name, which is kept once.
        std::string name = rest.substr(0, rest.find_first_of(".["));
        bool known = false;
        for (const std::string &seen : names) {
            known = known || seen == name;
        }
        if (!known) {
            names.push_back(name);
        }
    }
    std::string text;
    for (const std::string &name : names) {
        const std::string path = parent.empty() ? name : parent + (inArray ? "[]." : ".") + name;
        // A key without nested keys returns empty text here, which ends the recursion and leaves
        // the bare name.
        const std::string inner = KeysUnder(path, group);
        text += (text.empty() ? "" : ", ") + name + (inner.empty() ? "" : " " + inner);
    }
    if (parent.empty() || text.empty()) {
        return text;
    }
    return inArray ? "[{" + text + "}]" : "{" + text + "}";
}

} // namespace

std::string JsonKeysHelp()
{
    std::string text = "JSON (--json): one object on stdout for every run, also for usage "
                       "errors, with the keys " +
                       KeysUnder("", "");
    std::vector<std::string> groups;
    for (std::size_t i = 0; i < kJsonKeyCount; ++i) {
        const std::string group = kJsonKeys[i].group;
        // The empty group counts as known because its keys already open the text.
        bool known = group.empty();
        for (const std::string &seen : groups) {
            known = known || seen == group;
        }
        if (!known) {
            groups.push_back(group);
            text += "; " + group + ": " + KeysUnder("", group);
        }
    }
    return text + ". Keys are stable: new ones may be added, none is renamed, removed or "
                  "changes its meaning.";
}

} // namespace quillor::cli
